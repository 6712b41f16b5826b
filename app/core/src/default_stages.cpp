// The stage table bound to the loader's own layers.
#include "vadra/app/load_stages.h"
#include "vadra/load/flash_program.h"
#include "vadra/load/flash_verify.h"
#include "vadra/load/monitor_download.h"
#include "vadra/load/resume.h"
#include "vadra/load/set_up_again.h"
#include "vadra/load/rom_fit.h"

namespace vadra {

LoadStages DefaultLoadStages() {
  LoadStages s;
  s.checkChoice = [](const LoadChoice& c, std::string& reason) { return MonitorChoiceUsable(c, reason); };
  s.connectTarget = [](LoadPass& t) {
    t.Release();  // the fast stage spoke through the link a new connect replaces
    return ConnectForLoad(t);
  };
  // A download that fails on a line that lost frames makes the register
  // set-up again from the wake-up first (set_up_again.h).
  s.downloadMonitor = [](LoadPass& t) { return DownloadSettingUpAgain(t); };
  s.checkRomFile = [](const std::string& path, const TargetKindRow& row, const RomInput& input,
                      const std::optional<AddressWindow>& flashRange) {
    return CheckRomFileFor(path.c_str(), row, input, flashRange);
  };
  s.eraseFlash = [](LoadPass& t) { return EraseFlash(t); };
  s.programRomFile = [](LoadPass& t, const RomImage& rom) { return ProgramRomFile(t, rom); };
  s.restartReceiver = [](LoadPass& t) { return RestartReceiver(t); };
  s.verifyFlash = [](LoadPass& t, const RomImage& rom) { return VerifyFlash(t, rom); };
  s.readMemory = [](LoadPass& t, uint32_t address, uint32_t length, std::vector<uint8_t>& out) {
    return ReadTargetMemory(t, address, length, out);
  };
  return s;
}

}  // namespace vadra
