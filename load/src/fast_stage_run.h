#pragma once
// The fast stage once the erase has started it: its line and where the
// stream stands. A load pass holds it for as long as the board's link lives.
#include <cstdint>
#include <map>
#include <vector>

#include "fast_link.h"
#include "fast_plan.h"
#include "vadra/monitors/fast_stage.h"

namespace vadra {

struct FastStageRun {
  FastStageRun(MonitorLink& l, const FastStageImage& s) : link(l), stage(s) {}
  FastLink link;
  const FastStageImage& stage;
  bool inStage = false;
  // The bytes one P frame programs on this line now.
  uint32_t blockSize = kFastBlockSize;
  // Sectors (first addresses) the last verify found differing: the next
  // programming pass erases and streams these alone.
  std::vector<uint32_t> redo;
  // The CRC-32 the stage gave for a sector (by its first address) after its
  // last write to it while it runs: verify need not ask again. Forgotten
  // when the board goes back to its monitor.
  std::map<uint32_t, uint32_t> sectorCrcs;
};

}  // namespace vadra
