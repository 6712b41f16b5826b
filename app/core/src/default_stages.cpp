// The stage table bound to the loader's own layers.
#include <string>

#include "vadra/app/load_controller.h"
#include "vadra/app/load_stages.h"
#include "vadra/image/flash_program.h"
#include "vadra/image/flat_image.h"
#include "vadra/image/load_view.h"
#include "vadra/image/monitor_download.h"
#include "vadra/image/rom_check.h"
#include "vadra/image/rom_lines.h"
#include "vadra/image/transfer_buffer.h"
#include "vadra/link/port.h"
#include "vadra/target/connect.h"
#include "vadra/target/session.h"
#include "vadra/target/target_tables.h"

namespace vadra {

namespace {

// The image layer's lamp, progress and Button6 calls, onto the controller.
class ControllerLoadView : public LoadView {
 public:
  explicit ControllerLoadView(LoadController& c) : c_(c) {}
  void ToggleActivityLamp() override { c_.ToggleActivityLamp(); }
  void SetProgressPosition(int32_t position) override { c_.SetProgressPosition(position); }
  int32_t ProgressMaximum() const override { return c_.ProgressMaximum(); }
  void EnableRestartButton() override { c_.EnableRestartButton(); }

 private:
  LoadController& c_;
};

}  // namespace

LoadStages DefaultLoadStages() {
  LoadStages s;
  s.resetTargetTables = [] { ResetTargetTables(); };
  s.applyTargetProfile = [] { ApplyTargetProfile(); };
  s.connectTarget = [] { return static_cast<int>(ConnectTarget()); };
  s.downloadMonitor = [] { return DownloadMonitor(); };
  s.eraseFlash = [] { return EraseFlash(); };
  s.loadFlatImage = [](const char* path) { return LoadFlatImage(path); };
  s.flatBlockCount = [] { return static_cast<int>(FlatBlockCount()); };
  s.freeFlatImage = [] { FreeFlatImage(); };
  s.countRomLines = [](const char* path) { return CountRomLines(path); };
  s.programRomFile = [](const char* path) { return ProgramRomFile(path); };
  s.restartReceiver = [] { return RestartReceiver(); };
  s.checkRomFile = [](const char* path, int kind, std::string& reason) {
    const RomCheck check = CheckRomFile(path, kind);
    if (!check.ok) reason = FormatRomCheckError(check);
    return check.ok;
  };
  s.selectedKind = [] { return static_cast<int>(selectedKind); };
  s.portUsable = [](std::string& reason) {
    if (PortIsOpen()) return true;
    reason = LastPortError();
    return reason.empty();
  };
  s.stageReason = [] { return LoadStageReason(); };
  s.releaseTarget = [] { ReleaseTarget(); };
  // One bridge per controller; the controller detaches it before it goes.
  s.attachView = [bridge = std::shared_ptr<ControllerLoadView>()](LoadController* c) mutable {
    SetLoadView(nullptr);
    bridge.reset();
    if (c) {
      bridge = std::make_shared<ControllerLoadView>(*c);
      SetLoadView(bridge.get());
    }
  };
  return s;
}

}  // namespace vadra
