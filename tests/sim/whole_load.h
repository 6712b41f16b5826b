#pragma once
// One whole load of a ROM file on a fresh simulated board, with the line's
// faults, as the operator's Start runs it (controller, the loader's own
// stages, the interface loop until the load has ended): what it reported,
// whether the board's flash then holds the file, and how long it took.
// Shared by the seeded loss tests and the long fault campaign (bench/load),
// so both judge a load the same way. Needs no test framework.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vadra/app/interface_loop.h"
#include "vadra/app/load_controller.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/sim/simulated_target.h"

namespace vadra::testing {

// Which monitor the load puts its blocks through.
enum class LoadPath : uint8_t {
  // The protocol's own frames. Kinds 1 to 8 run our monitor as code on the
  // board's processor; kinds 9 and 10 run the board's own.
  kProtocol,
  // Our monitor's fast stage (kinds 1 to 8, the monitor run as code).
  kFastStage,
};

struct WholeLoadSetup {
  int kind = 9;
  LoadPath path = LoadPath::kProtocol;
  // Kinds 9 and 10: a board whose own monitor answers only what it promises
  // (MonitorStrictness::Strict), else the model board whose monitor also reads.
  bool strictBoard = false;
  // Read the flash back (kinds 9 and 10: through the board's own monitor, as
  // --verify asks, and a verify that needs an erase may erase the chip).
  bool verify = true;
  bool paced = false;  // the line carries characters at the board's rates
  sim::LineFaults toBoard, toLoader;
  std::string rom;                // the ROM file
  uint32_t romBase = 0;           // where the file's bytes start on the board
  std::vector<uint8_t> romBytes;  // the file's bytes from romBase, in one run
  // Beyond this the load counts as not ending (it is stopped).
  std::chrono::seconds bound{900};
  // Looking into one load: the line keeps its transcript, `boardLog` hears
  // the board, and `afterLoad` sees the board before it is taken down.
  bool recordLine = false;
  std::function<void(const std::string&)> boardLog;
  std::function<void(sim::SimulatedTarget&)> afterLoad;
};

struct WholeLoadRun {
  bool ended = false;  // the controller came to rest within the bound
  LoadReport report;
  bool flashHoldsRom = false;
  double seconds = 0;
};

// A load that says its flash is proven ("flash written and verified", over
// the file's ranges alone included).
inline bool ClaimsVerified(const std::string& flashState) {
  return flashState.rfind("flash written and verified", 0) == 0;
}

// Completed, claiming the proof, over a flash that differs from the file.
inline bool FalseSuccess(const WholeLoadRun& run) {
  return run.ended && LoadCompleted(run.report.outcome) && !run.flashHoldsRom &&
         ClaimsVerified(run.report.flashState);
}

namespace whole_load_detail {

// The operator's window reduced to what the controller needs: its timer on
// an interface loop, and the end of the load.
class EndView : public LoaderView {
 public:
  InterfaceLoop loop;
  LoadController* controller = nullptr;

  void SetStatus(const std::string&) override {}
  void SetLamp(Lamp, bool) override {}
  void SetProgressRange(int32_t, int32_t) override {}
  void SetProgressPosition(int32_t) override {}
  void SetProgressVisible(bool) override {}
  void SetStartEnabled(bool) override {}
  void SetRestartEnabled(bool) override {}
  void SetTickTimerEnabled(bool on) override {
    // A short timer: the operator's second of waiting adds nothing to the
    // load, lossy or clean.
    if (on) loop.ArmTimer(std::chrono::milliseconds(20), [this] { controller->Tick(); });
    else loop.DisarmTimer();
  }
  void ShowFatalError() override {}
  void CloseProgram() override { loop.Quit(); }
  void LoadEnded(const LoadReport& r) override {
    {
      std::lock_guard lk(mu_);
      ended_ = true;
      report_ = r;
    }
    loop.Quit();
  }
  bool Ended(LoadReport& out) {
    std::lock_guard lk(mu_);
    out = report_;
    return ended_;
  }

 private:
  std::mutex mu_;
  bool ended_ = false;
  LoadReport report_;
};

}  // namespace whole_load_detail

inline WholeLoadRun RunWholeLoad(const WholeLoadSetup& setup) {
  using namespace std::chrono_literals;
  const TargetKindRow* row = FindTargetKind(setup.kind);
  sim::SimulatedTargetOptions options;
  options.board.kind = setup.kind;
  options.board.seed = uint32_t(setup.toBoard.seed);
  options.board.log = setup.boardLog;
  options.pacing = setup.paced;
  if (setup.kind <= 8) options.board.monitor = sim::MonitorModel::Executed;
  else if (setup.strictBoard) options.board.monitorStrictness = sim::MonitorStrictness::Strict;
  sim::SimulatedTarget rig(options);
  rig.line().SetRecording(setup.recordLine);  // hundreds of loads: no transcript unless asked
  rig.line().SetFaults(sim::Direction::LoaderToBoard, setup.toBoard);
  rig.line().SetFaults(sim::Direction::BoardToLoader, setup.toLoader);

  LoadChoice choice;
  choice.kind = int16_t(setup.kind);
  choice.monitorBaud = row->monitorBaudSetting;
  choice.driverFactory = rig.DriverFactory();
  choice.simulatedBoard = true;
  choice.fast = setup.path == LoadPath::kFastStage;
  choice.verify = setup.verify;
  if (setup.kind >= 9 && setup.verify) {
    choice.verifyUnknownRead = true;
    choice.chipEraseRepair = true;
  }

  WholeLoadRun run;
  const auto t0 = std::chrono::steady_clock::now();
  {
    whole_load_detail::EndView view;
    LoadController controller(view, choice);
    view.controller = &controller;
    controller.SetRomFileChoice(setup.rom);
    controller.Start();
    view.loop.Run(setup.bound);
    controller.Shutdown(5s);
    run.ended = view.Ended(run.report);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::vector<uint8_t> flash;
  run.flashHoldsRom = rig.board().Peek(setup.romBase, setup.romBytes.size(), flash) && flash == setup.romBytes;
  if (setup.afterLoad) setup.afterLoad(rig);
  return run;
}

}  // namespace vadra::testing
