// vadra-cli: the load sequence from a terminal.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "exit_codes.h"
#include "list_ports.h"
#include "port_tap.h"
#include "simulation.h"
#include "terminal_view.h"
#include "vadra/app/interface_loop.h"
#include "vadra/app/load_controller.h"
#include "vadra/image/monitor_override.h"
#include "vadra/image/rom_check.h"
#include "vadra/link/port_names.h"
#include "vadra/link/stop.h"
#include "vadra/target/session.h"

namespace vadra::cli {
namespace {

constexpr char kPortHelp[] =
    "Ports: a name of the port table (COM1..COM9, \\\\.\\COM10..\\\\.\\COM20; COM10..COM20 are\n"
    "accepted too) or a device path such as /dev/ttyUSB0. COMn opens $VADRA_COMn when that is\n"
    "set, else /dev/ttyS<n-1>.\n\n";

// Said wherever the built-in images are offered, so that nobody takes them
// for a board's real monitor.
constexpr char kMonitorHelp[] =
    "Monitor images: kinds 1 to 8 carry the loader's own monitor; the kind 9 and 10 images are\n"
    "stand-ins that carry the right records at the right addresses but no working monitor. For\n"
    "those boards give their own monitor with --monitor FILE (the windows read $VADRA_MONITOR):\n"
    "an S-record file, checked like a ROM file, whose data lie in the kind's monitor load ranges.\n\n";

// Ctrl-C and SIGTERM go to one thread that turns them into Exit on the
// interface loop; every other thread has them blocked.
class SignalExit {
 public:
  SignalExit() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  }
  void Start(InterfaceLoop& loop, LoadController& controller) {
    thread_ = std::thread([this, &loop, &controller] {
      for (;;) {
        int sig = 0;
        if (sigwait(&set_, &sig) != 0 || sig == SIGUSR1) return;
        interrupted_ = true;
        RequestStop();  // at once, also while no loop runs (the restart wait)
        loop.Post([&controller] { controller.Button4Click(); });
      }
    });
  }
  // Before the loop and the controller go.
  void Stop() {
    if (thread_.joinable()) {
      pthread_kill(thread_.native_handle(), SIGUSR1);
      thread_.join();
    }
  }
  ~SignalExit() { Stop(); }
  bool Interrupted() const { return interrupted_; }

 private:
  sigset_t set_;
  std::thread thread_;
  std::atomic<bool> interrupted_{false};
};

// A COM name of the table (either spelling for 10..20), or -1.
int PortIndexOf(const std::string& name) {
  for (int i = 0; i < 20; ++i) {
    if (name == portNames[i]) return i;
    if (i >= 9 && name == std::string(portNames[i]).substr(4)) return i;  // without "\\.\"
  }
  return -1;
}

void Error(const std::string& text) { std::fprintf(stderr, "vadra-cli: %s\n", text.c_str()); }

int ListPorts() {
  const auto devices = ListSerialDevices();
  if (devices.empty()) std::printf("no serial devices found\n");
  for (const auto& d : devices) {
    std::printf("%-16s %-6s %s\n", d.path.c_str(), d.comName.c_str(), d.description.c_str());
  }
  return kExitDone;
}

int Check(const std::string& rom, int kind) {
  const RomCheck check = CheckRomFile(rom.c_str(), kind);
  if (!check.ok) {
    std::printf("%s\n", FormatRomCheckError(check).c_str());
    return kExitCheckFailed;
  }
  std::printf("%s", FormatRomCheckSummary(check).c_str());
  return kExitDone;
}

void SayFailure(const LoadReport& r, const std::string& port, const std::string& rom,
                const std::string& lastStatus) {
  std::string what;
  switch (r.outcome) {
    case LoadOutcome::Done:
    case LoadOutcome::Stopped:
      return;
    case LoadOutcome::PortUnusable:
      what = "cannot use port " + port + (r.reason.empty() ? "" : ": " + r.reason);
      break;
    case LoadOutcome::NoConnection:
      what = "no answer from the target on " + port;
      break;
    case LoadOutcome::RomFileFaulty:
      what = "ROM file " + rom + ": " + (r.reason.empty() ? "cannot be programmed" : r.reason);
      break;
    case LoadOutcome::MonitorFound:
      what = "a monitor already runs on the target; nothing was loaded";
      break;
    default:
      what = lastStatus + " (result " + std::to_string(r.result) + ")" +
             (r.reason.empty() ? "" : ": " + r.reason);
      break;
  }
  Error(what);
}

// Remembers the last status for the stderr summary.
class Recorder : public TerminalView {
 public:
  using TerminalView::TerminalView;
  void SetStatus(const std::string& text) override {
    {
      std::lock_guard lk(mu_);
      last_ = text;
    }
    TerminalView::SetStatus(text);
  }
  std::string Last() {
    std::lock_guard lk(mu_);
    return last_;
  }

 private:
  std::mutex mu_;
  std::string last_;
};

int Run(int argc, char** argv) {
  CLI::App app{"vadra-cli " VADRA_VERSION
               ": erases a receiver board's flash and programs a ROM file into it\n"
               "over one serial line, through the board's resident monitor."};
  app.footer(std::string(kPortHelp) + kMonitorHelp + kExitStatusHelp);
  app.get_formatter()->column_width(24);

  std::string port = "COM1";
  int kind = 9;
  std::string rom = "vadra.rom";
  std::string monitor, trace;
  bool simulate = false, listPorts = false, check = false, restart = false, quiet = false;
  bool noPacing = false;
  app.add_option("--port", port, "serial port: a COM name or a device path (default COM1)");
  app.add_option("--kind", kind, "target kind (default 9)")->check(CLI::Range(1, 10));
  app.add_option("--rom", rom, "ROM file, Motorola S-records (default vadra.rom)");
  app.add_option("--monitor", monitor, "load this monitor S-record file instead of the built-in one");
  app.add_flag("--simulate", simulate, "load a simulated board of the kind, in-process");
  app.add_flag("--no-pacing", noPacing, "with --simulate: bytes arrive at once, not at the line rate");
  app.add_option("--trace", trace, "write a timestamped transcript of the line to FILE");
  app.add_flag("--list-ports", listPorts, "list the serial devices present and exit");
  app.add_flag("--check", check, "only check the ROM file: a summary, or the faulty line");
  app.add_flag("--restart", restart, "restart the receiver after a successful load");
  app.add_flag("-q,--quiet", quiet, "print nothing but errors");
  app.set_version_flag("--version", "vadra-cli " VADRA_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? kExitDone : kExitUsage;
  }

  InterfaceLoop loop;
  SignalExit signals;  // before any thread starts (the simulated board's too), so all inherit the mask
  if (listPorts) return ListPorts();
  if (check) return Check(rom, kind);

  // The port window's settings: the kind (kind 10 also expects its monitor at
  // 38400) and the port.
  selectedKind = static_cast<int16_t>(kind);
  monitorBaud = kind == 10 ? 38400 : 9600;
  if (!simulate) {
    const int index = PortIndexOf(port);
    if (index >= 0) {
      portIndex = static_cast<uint8_t>(index);
    } else if (!port.empty() && port[0] == '/') {
      // A device path reaches the loader through the resolver of COM1.
      portIndex = 0;
      setenv("VADRA_COM1", port.c_str(), 1);
    } else {
      Error("unknown port \"" + port + "\" (a COM name or a device path)");
      return kExitUsage;
    }
  }

  if (!monitor.empty()) {
    std::string reason;
    if (!LoadMonitorOverride(monitor.c_str(), kind, reason)) {
      Error(reason);  // names the file and the line
      return kExitCheckFailed;
    }
  }

  std::unique_ptr<Simulation> sim;
  if (simulate) {
    std::string reason;
    // The simulated line keeps its own transcript, with the board's side.
    sim = StartSimulation(kind, !noPacing, trace, reason);
    if (!sim) {
      Error("cannot start the simulated board: " + reason);
      return kExitCheckFailed;
    }
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile(nullptr, &std::fclose);
  if (!trace.empty() && !simulate) {
    traceFile.reset(std::fopen(trace.c_str(), "w"));
    if (!traceFile) {
      Error("cannot write " + trace + ": " + std::strerror(errno));
      return kExitCheckFailed;
    }
  }
  PortTrace tap(traceFile.get());
  InstallPortTap(tap);

  Recorder view(loop, {quiet, isatty(STDOUT_FILENO) == 1}, [&tap] { return tap.Sent(); });
  int code = kExitInterrupted;
  {
    LoadController controller(view);
    view.Attach(&controller);
    if (!controller.SetRomFileChoice(rom)) {
      Error("ROM file name too long (at most 127 characters): " + rom);
      return kExitUsage;
    }
    signals.Start(loop, controller);

    controller.Button1Click();
    loop.Run();
    view.Flush();
    LoadReport report = controller.LastReport();
    if (signals.Interrupted()) report.outcome = LoadOutcome::Stopped;

    if (report.outcome == LoadOutcome::Done && restart) {
      controller.Button6Click();
      const bool sent = controller.WaitForWorkers(std::chrono::seconds(30)) && !signals.Interrupted();
      if (sent && !quiet) std::printf("Restart Receiver sent\n");
    }
    if (!controller.Shutdown()) Error("a stage did not stop within half a second");
    signals.Stop();
    if (report.outcome == LoadOutcome::Stopped && !quiet) std::printf("stopped\n");
    SayFailure(report, simulate ? "the simulated line" : port, rom, view.Last());
    code = ExitCodeFor(report.outcome);
  }
  if (sim && !quiet) std::printf("%s\n", sim->Summary().c_str());
  return code;
}

}  // namespace
}  // namespace vadra::cli

int main(int argc, char** argv) { return vadra::cli::Run(argc, argv); }
