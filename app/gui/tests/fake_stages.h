#pragma once
// A stage table that needs no board: every stage succeeds at once unless a
// test replaces it.
#include <string>

#include "vadra/app/load_stages.h"
#include "vadra/target/session.h"

namespace vadra::test {

inline LoadStages QuickStages() {
  LoadStages s;
  s.resetTargetTables = [] {};
  s.applyTargetProfile = [] {};
  s.connectTarget = [] { return 1; };
  s.downloadMonitor = [] { return 0; };
  s.eraseFlash = [] { return 0; };
  s.loadFlatImage = [](const char*) { return true; };
  s.flatBlockCount = [] { return 0; };
  s.freeFlatImage = [] {};
  s.countRomLines = [](const char*) { return 10; };
  s.programRomFile = [](const char*) { return 0; };
  s.restartReceiver = [] { return true; };
  s.checkRomFile = [](const char*, int, std::string&) { return true; };
  s.selectedKind = [] { return static_cast<int>(selectedKind); };
  s.portUsable = [](std::string&) { return true; };
  s.releaseTarget = [] {};
  s.attachView = [](LoadController*) {};
  return s;
}

}  // namespace vadra::test
