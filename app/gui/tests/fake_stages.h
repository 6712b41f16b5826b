#pragma once
// A stage table that needs no board: every stage succeeds at once unless a
// test replaces it.
#include <string>

#include "vadra/app/load_stages.h"

namespace vadra::test {

// A check that passed, for a file of `lines` lines.
inline RomCheck PassedCheck(const std::string& path, RomPath romPath, int lines) {
  RomCheck c;
  c.ok = true;
  c.image.path = path;
  c.image.romPath = romPath;
  c.image.lines = lines;
  return c;
}

inline LoadStages QuickStages() {
  LoadStages s;
  s.connectTarget = [](TargetSession&) { return ConnectResult(ConnectCode::kFirmware); };
  s.downloadMonitor = [](TargetSession&) { return DownloadResult(DownloadCode::kRunning); };
  s.checkRomFile = [](const std::string& path, const TargetKindRow& row) {
    return PassedCheck(path, row.romPath, 10);
  };
  s.eraseFlash = [](TargetSession&) { return EraseResult(EraseCode::kErased); };
  s.programRomFile = [](TargetSession&, const RomImage&) {
    return ProgramResult(ProgramCode::kProgrammed);
  };
  s.restartReceiver = [](TargetSession&) { return true; };
  return s;
}

}  // namespace vadra::test
