#pragma once
// The stage operations the load sequence calls, as one table. The default
// binds the loader's own connect, download, check, erase and programming;
// tests may swap single entries (a stage that fails on cue) and keep the rest.
#include <functional>
#include <optional>
#include <string>

#include <cstdint>
#include <vector>

#include "vadra/app/memory_read.h"
#include "vadra/load/load_results.h"
#include "vadra/rom/rom_check.h"
#include "vadra/protocol/connect.h"
#include "vadra/app/load_choice.h"

namespace vadra {

struct LoadStages {
  // Before anything is read or sent: false with the reason for a choice that
  // must not reach a board. Empty: every choice is taken.
  std::function<bool(const LoadChoice&, std::string& reason)> checkChoice;
  std::function<ConnectResult(LoadPass&)> connectTarget;
  std::function<DownloadResult(LoadPass&)> downloadMonitor;
  // Reads and checks the ROM file once for the kind, as the choice's input
  // says and inside its flash range when it gives one, before anything is
  // erased; what it read is what is programmed.
  std::function<RomCheck(const std::string& path, const TargetKindRow& row, const RomInput& input,
                         const std::optional<AddressWindow>& flashRange)>
      checkRomFile;
  std::function<EraseResult(LoadPass&)> eraseFlash;
  std::function<ProgramResult(LoadPass&, const RomImage&)> programRomFile;
  std::function<bool(LoadPass&)> restartReceiver;
  // Reads the programmed flash back and compares it with the image. Empty:
  // nothing is verified.
  std::function<VerifyResult(LoadPass&, const RomImage&)> verifyFlash;
  // Appends `length` bytes of target memory from `address` (LoadMode::kRead).
  std::function<ReadResult(LoadPass&, uint32_t address, uint32_t length, std::vector<uint8_t>& out)>
      readMemory;
};

// The loader's real operations (protocol/ and load/).
LoadStages DefaultLoadStages();

}  // namespace vadra
