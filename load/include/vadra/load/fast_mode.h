#pragma once
// Fast mode: with our own monitor on the board, the erase stage loads the
// monitor's fast stage into free RAM and calls it; programming then streams
// compressed blocks to it, erasing only the sectors the file touches as the
// blocks reach them, and verify compares each sector's CRC-32. A monitor
// that does not offer the stage leaves the load on the protocol's path.
#include <string>

#include "vadra/load/load_results.h"
#include "vadra/rom/rom_image.h"
#include "vadra/load/load_pass.h"

namespace vadra {

enum class FastStart {
  kRunning,     // the stage runs; the sectors are erased as programming reaches them
  kNotOffered,  // the protocol's path (the monitor did not offer it, or the stage did not start)
  kBoardLost,   // the stage was called and nothing answers since
};

// The erase stage's first step when the session's programming follows and
// its choice allows fast mode: asks the monitor, loads, checks and calls
// the stage, and moves the line to the fastest rate both ends take.
FastStart StartFastMode(LoadPass& session, std::string& reason);

// The session's load goes through the fast stage.
bool FastModeActive(const LoadPass& session);

// Erases the sectors the image touches and streams its blocks (after a
// verify that found sectors differing: those sectors alone).
ProgramResult FastProgram(LoadPass& session, const RomImage& rom);

// One checksum per erased sector, compared with the image's; the board goes
// back to its monitor afterwards, whatever the result.
VerifyResult FastVerify(LoadPass& session, const RomImage& rom);

// Sends the stage back to the monitor's command loop at 38400, if it runs.
void LeaveFastStage(LoadPass& session);

}  // namespace vadra
