// vadra-cli: the load sequence from a terminal.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <functional>
#include <vector>

#include "board_run.h"
#include "console_output.h"
#include "exit_codes.h"
#include "vadra/link/serial_devices.h"
#include "read_out.h"
#include "run_report.h"
#include "vadra/app/flash_range.h"
#include "vadra/load/monitor_override.h"
#include "vadra/rom/rom_check.h"
#include "vadra/load/rom_fit.h"
#include "vadra/rom/rom_format.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/port_names.h"
#include "signal_exit.h"
#ifdef _WIN32
#include "utf8_arguments.h"
#endif

namespace vadra::cli {
namespace {

#ifdef _WIN32
constexpr char kPortHelp[] =
    "Ports: a name of the port table (COM1..COM9, \\\\.\\COM10..\\\\.\\COM20; COM10..COM20 are\n"
    "accepted too). COMn opens \\\\.\\COMn, or what %VADRA_COMn% names when that is set.\n\n";
#else
constexpr char kPortHelp[] =
    "Ports: a name of the port table (COM1..COM9, \\\\.\\COM10..\\\\.\\COM20; COM10..COM20 are\n"
    "accepted too), a device path such as /dev/ttyUSB0, or rfc2217://HOST:PORT for a port a\n"
    "serial server offers over TCP (RFC 2217). COMn opens $VADRA_COMn when that is set, else\n"
    "/dev/ttyS<n-1>.\n\n";
#endif

// Said wherever the built-in images are offered, so that nobody takes them
// for a board's real monitor.
constexpr char kMonitorHelp[] =
    "Monitor images: kinds 1 to 8 carry the loader's own monitor; the kind 9 and 10 images are\n"
    "stand-ins that carry the right records at the right addresses but no working monitor. For\n"
    "those boards give their own monitor with --monitor FILE (the windows read $VADRA_MONITOR):\n"
    "an S-record file, checked like a ROM file, whose data lie in the kind's monitor load ranges.\n\n";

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

// --format and --base as the ROM file's input. A base goes with a binary
// file alone: given for another format, or for a file whose content shows
// another, it is a usage error rather than a silently ignored address.
bool RomInputOf(const std::string& format, const std::string& baseText, const std::string& rom, RomInput& input,
                std::string& reason) {
  input.format = ParseRomFormatOption(format).value_or(RomFormat::kAuto);
  if (baseText.empty()) return true;
  std::string_view digits = baseText;
  int radix = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    radix = 16;
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, radix);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 0xFFFFFFFFu) {
    reason = "--base wants an address (hex with 0x, or decimal) up to 0xFFFFFFFF, not \"" + baseText + "\"";
    return false;
  }
  const RomFormat read = input.format == RomFormat::kAuto ? RecogniseRomFile(rom.c_str()).value_or(RomFormat::kBinary)
                                                          : input.format;
  if (read != RomFormat::kBinary) {
    reason = "--base applies only to a binary ROM file";
    return false;
  }
  input.base = static_cast<uint32_t>(value);
  return true;
}

int Check(const std::string& rom, int kind, const RomInput& input, const std::optional<AddressWindow>& flashRange) {
  const RomCheck check = CheckRomFileFor(rom.c_str(), *FindTargetKind(kind), input, flashRange);
  if (!check.ok) {
    std::printf("%s\n", FormatRomCheckError(check).c_str());
    return kExitCheckFailed;
  }
  std::printf("%s", FormatRomCheckSummary(check).c_str());
  return kExitDone;
}

int Run(int argc, char** argv) {
  CLI::App app{"vadra-cli " VADRA_VERSION
               ": erases a receiver board's flash and programs a ROM file into it\n"
               "over one serial line, through the board's resident monitor."};
  app.footer(std::string(kPortHelp) + kMonitorHelp + kExitStatusHelp);
  app.get_formatter()->column_width(24);

  std::vector<std::string> ports;
  int kind = kDefaultKind;
  std::string rom = "vadra.rom";
  std::string monitor, trace, json;
  bool simulate = false, listPorts = false, check = false, restart = false, quiet = false;
  bool noPacing = false, noVerify = false, noFast = false, eraseOnly = false, verifyOnly = false;
  bool verifyUnknownRead = false, chipEraseRepair = false, strictMonitor = false, serveDuringErase = false;
  std::string readText, outPath;
  std::string romFormat = "auto", romBase;
  std::string flashRangeText;
  int boards = 1, repeat = 1, retries = 3;
  app.add_option("--port", ports,
                 "serial port: a COM name or a device path (default COM1); give it several times to\n"
                 "load several boards at once");
  app.add_option("--kind", kind, "target kind (default 9)")->check(CLI::Range(1, 10));
  app.add_option("--rom", rom,
                 "ROM file: Motorola S-records, Intel HEX, ELF or a raw binary with --base\n"
                 "(default vadra.rom)");
  app.add_option("--format", romFormat,
                 "how the ROM file is read: auto (from its content), srec, ihex, binary or elf\n"
                 "(default auto)")
      ->check(CLI::IsMember({"auto", "srec", "ihex", "binary", "elf"}));
  app.add_option("--base", romBase,
                 "ADDR (hex with 0x, or decimal): the address of a binary ROM file's first byte;\n"
                 "a binary file needs it, the other formats carry their own addresses");
  app.add_option("--flash-range", flashRangeText,
                 "the board's flash, both ends included (hex with 0x, or decimal): ROM file data\n"
                 "outside it are refused before the port opens (kinds 1 to 8 also keep to their chip)")
      ->check(CLI::Validator(
          [](std::string& text) {
            std::string reason;
            return ParseFlashRange(text, reason) ? std::string() : reason;
          },
          ""))
      ->type_name("LO:HI");
  app.add_option("--monitor", monitor, "load this monitor S-record file instead of the built-in one");
  app.add_flag("--simulate", simulate, "load a simulated board of the kind, in-process");
  app.add_option("--boards", boards, "with --simulate: load N simulated boards at once")->check(CLI::Range(1, 64));
  app.add_flag("--no-pacing", noPacing, "with --simulate: bytes arrive at once, not at the line rate");
  app.add_flag("--strict-monitor", strictMonitor,
               "with --simulate: the board's monitor answers only what a board's own monitor\n"
               "promises (no pings once it runs, no command off the protocol's list)");
  app.add_flag("--serve-during-erase", serveDuringErase,
               "with --simulate: --strict-monitor, and while the chip erases the monitor answers\n"
               "pings and refuses (NAK) flash frames until its status went out");
  app.add_option("--repeat", repeat,
                 "load N boards one after another on each port, waiting for the next board to\n"
                 "answer after each load (0: until interrupted)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--trace", trace,
                 "write a timestamped transcript of the line to FILE (several boards: FILE.1, FILE.2, ...)");
  app.add_option("--json", json, "write the run's result as JSON to FILE (- for stdout)");
  app.add_flag("--list-ports", listPorts, "list the serial devices present and exit");
  app.add_flag("--check", check, "only check the ROM file: a summary, or the faulty line");
  app.add_flag("--restart", restart, "restart the receiver after each successful load");
  app.add_option("--retries", retries,
                 "send a block the target refused (NAK) or left unanswered again up to N times\n"
                 "(default 3); also the rounds in which verify programs again, or erases and\n"
                 "programs again, what it found different")
      ->check(CLI::Range(0, 100));
  app.add_flag("--no-verify", noVerify, "do not read the flash back after programming");
  app.add_flag("--verify", verifyUnknownRead,
               "kinds 9 and 10: read the flash back (0x80) through the board's own monitor too,\n"
               "whose read command nothing promises; only for a monitor known to read");
  app.add_flag("--repair", chipEraseRepair,
               "with the board's own monitor: when verify finds bits only an erase sets again,\n"
               "erase the whole chip and program again (our own monitor always may)");
  app.add_flag("--no-fast", noFast,
               "kinds 1 to 8: program with the protocol's own frames, never through the monitor's\n"
               "fast stage (which erases only the sectors the file touches)");
  app.add_option("--read", readText,
                 "ADDR:LEN (hex with 0x, or decimal): after the monitor download only read LEN bytes\n"
                 "from ADDR into the file of --out; nothing erased or programmed, no ROM file needed");
  app.add_option("--out", outPath, "with --read: the file written, S-records, or the raw bytes for a name ending in .bin");
  app.add_flag("--erase-only", eraseOnly, "only erase the flash, write nothing; no ROM file needed");
  app.add_flag("--verify-only", verifyOnly,
               "only compare the flash with the ROM file: nothing erased or programmed\n"
               "(exit 10 when it differs)");
  app.add_flag("-q,--quiet", quiet, "print nothing but errors");
  app.set_version_flag("--version", "vadra-cli " VADRA_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? kExitDone : kExitUsage;
  }

  // Until the boards start, Ctrl-C and SIGTERM end the program as they
  // always do: nothing has been sent to a board that a stop would have to
  // bring to rest.
  if (listPorts) return ListPorts();
  RomInput romInput;
  if (std::string reason; !RomInputOf(romFormat, romBase, rom, romInput, reason)) {
    Error(reason);
    return kExitUsage;
  }
  std::optional<AddressWindow> flashRange;
  if (!flashRangeText.empty()) {
    std::string reason;
    flashRange = ParseFlashRange(flashRangeText, reason);  // CLI11 has refused a malformed one
  }
  if (check) return Check(rom, kind, romInput, flashRange);

  // The modes that replace the load after the monitor download.
  LoadMode mode;
  if (int(!readText.empty()) + int(eraseOnly) + int(verifyOnly) > 1) {
    Error("--read, --erase-only and --verify-only exclude each other");
    return kExitUsage;
  }
  if (readText.empty() != outPath.empty()) {
    Error("--read and --out go together");
    return kExitUsage;
  }
  if (verifyOnly && noVerify) {
    Error("--verify-only and --no-verify exclude each other");
    return kExitUsage;
  }
  if (verifyUnknownRead && noVerify) {
    Error("--verify and --no-verify exclude each other");
    return kExitUsage;
  }
  if (!readText.empty()) {
    ReadRange range;
    std::string reason;
    if (!ParseReadRange(readText, range, reason)) {
      Error(reason);
      return kExitUsage;
    }
    // One range, one file: several boards would write it over each other.
    if (ports.size() > 1 || (simulate && boards > 1) || repeat != 1) {
      Error("--read reads one board: one --port, no --boards or --repeat");
      return kExitUsage;
    }
    mode.kind = LoadMode::Kind::kRead;
    mode.address = range.address;
    mode.length = range.length;
    mode.keep = [outPath, address = range.address](const std::vector<uint8_t>& bytes, std::string& why) {
      return WriteReadFile(outPath, address, bytes, why);
    };
  } else if (eraseOnly) {
    mode.kind = LoadMode::Kind::kEraseOnly;
  } else if (verifyOnly) {
    mode.kind = LoadMode::Kind::kVerifyOnly;
  }

  const TargetKindRow& row = *FindTargetKind(kind);
  if (ports.empty()) ports.push_back("COM1");
  if (simulate) {
    ports.clear();
    for (int i = 1; i <= boards; ++i) ports.push_back(boards == 1 ? "simulated" : "sim" + std::to_string(i));
  } else {
    for (const std::string& port : ports) {
      if (IsRfc2217Name(port)) {
        if (const auto address = ParseRfc2217Name(port); !address) {
          Error("bad port \"" + port + "\": " + address.reason());
          return kExitUsage;
        }
      } else if (PortIndexOf(port) < 0 && (port.empty() || port[0] != '/')) {
        Error("unknown port \"" + port + "\" (a COM name, a device path or rfc2217://HOST:PORT)");
        return kExitUsage;
      }
    }
  }
  if (rom.empty() || rom.size() >= 128) {
    Error("ROM file name too long (at most 127 characters): " + rom);
    return kExitUsage;
  }

  // The port window's settings, for every board: the kind (kind 10 also
  // expects its monitor at 38400) and the board's own monitor.
  LoadChoice base;
  base.kind = static_cast<int16_t>(kind);
  base.monitorBaud = row.monitorBaudSetting;
  base.retries = retries;
  base.verify = !noVerify;
  base.verifyUnknownRead = verifyUnknownRead;
  base.chipEraseRepair = chipEraseRepair;
  base.fast = !noFast;
  base.romInput = romInput;
  base.flashRange = flashRange;
  if (!monitor.empty()) {
    std::string reason;
    base.monitorImage = LoadMonitorOverride(monitor.c_str(), kind, reason);
    if (!base.monitorImage) {
      Error(reason);  // names the file and the line
      return kExitCheckFailed;
    }
  }

  base.simulatedBoard = simulate;
  if (std::string reason; !MonitorChoiceUsable(base, reason)) {
    Error(reason);  // before any port is opened
    return kExitUsage;
  }

  SignalExit signals;  // before any thread starts (the simulated boards' too), so all inherit the mask
  const bool several = ports.size() > 1;
  ConsoleOutput out(isatty(STDOUT_FILENO) == 1 && !quiet, ports.size());
  std::vector<std::unique_ptr<BoardRun>> runs;
  for (size_t i = 0; i < ports.size(); ++i) {
    BoardSetup setup;
    setup.label = ports[i];
    setup.choice = base;
    setup.choice.port = simulate ? "COM1" : ports[i];
    setup.rom = rom;
    setup.mode = mode;
    setup.restart = restart;
    setup.repeat = repeat;
    setup.quiet = quiet;
    setup.simulate = simulate;
    setup.pacing = !noPacing;
    setup.simulatedMonitor = serveDuringErase ? SimulatedMonitor::kStrictServingDuringErase
                             : strictMonitor  ? SimulatedMonitor::kStrict
                                              : SimulatedMonitor::kModel;
    setup.tracePath = trace.empty() || !several ? trace : trace + "." + std::to_string(i + 1);
    setup.slot = i;
    if (several) setup.prefix = "[" + ports[i] + "] ";
    auto run = std::make_unique<BoardRun>(std::move(setup), out);
    std::string reason;
    if (!run->Prepare(reason)) {
      Error(reason);
      return kExitCheckFailed;
    }
    runs.push_back(std::move(run));
  }

  signals.Start([&runs] {
    for (auto& run : runs) run->Stop();
  });
  {
    std::vector<std::thread> threads;
    for (auto& run : runs) threads.emplace_back([&run] { run->Run(); });
    for (std::thread& t : threads) t.join();
  }
  signals.Stop();

  std::vector<BoardOutcome> rows;
  for (const auto& run : runs) rows.insert(rows.end(), run->Outcomes().begin(), run->Outcomes().end());
  if (signals.Interrupted()) {
    for (BoardOutcome& r : rows) {
      if (r.report.outcome != LoadOutcome::Done) r.exitStatus = kExitInterrupted;
    }
  }
  int code = RunExitStatus(rows);
  if (signals.Interrupted() && code == kExitDone) code = kExitInterrupted;

  if (!quiet && (several || repeat != 1)) std::printf("%s", SummaryTable(rows).c_str());
  if (!quiet) {
    for (const auto& run : runs) {
      const std::string summary = run->SimulationSummary();
      if (!summary.empty()) std::printf("%s%s\n", run->Setup().prefix.c_str(), summary.c_str());
    }
  }
  if (!json.empty()) {
    const std::string doc = RunJson(rows, kind, rom, code);
    if (json == "-") {
      std::fputs(doc.c_str(), stdout);
    } else if (std::FILE* f = std::fopen(json.c_str(), "w")) {
      std::fputs(doc.c_str(), f);
      std::fclose(f);
    } else {
      Error("cannot write " + json + ": " + std::strerror(errno));
    }
  }
  return code;
}

}  // namespace
}  // namespace vadra::cli

int main(int argc, char** argv) {
#ifdef _WIN32
  // The command line as the system holds it (UTF-16), in the loader's UTF-8.
  vadra::cli::Utf8Arguments args;
  if (args.Count() > 0) return vadra::cli::Run(args.Count(), args.Argv());
#endif
  return vadra::cli::Run(argc, argv);
}
