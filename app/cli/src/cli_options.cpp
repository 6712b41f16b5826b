// vadra-cli's options as CLI11 declares them, in the order --help lists them.
#include "cli_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "exit_codes.h"
#include "vadra/app/flash_range.h"

namespace vadra::cli {
namespace {

#ifdef _WIN32
constexpr char kPortHelp[] =
    "Ports: a name of the port table (COM1..COM9, \\\\.\\COM10..\\\\.\\COM20; COM10..COM20 are\n"
    "accepted too). COMn opens \\\\.\\COMn, or what %VADRA_COMn% names when that is set. Without\n"
    "--port: %VADRA_PORT%, else COM1. --port auto: the one port where a board answers.\n\n";
#else
constexpr char kPortHelp[] =
    "Ports: a name of the port table (COM1..COM9, \\\\.\\COM10..\\\\.\\COM20; COM10..COM20 are\n"
    "accepted too), a device path such as /dev/ttyUSB0, or rfc2217://HOST:PORT for a port a\n"
    "serial server offers over TCP (RFC 2217). COMn opens $VADRA_COMn when that is set, else\n"
    "/dev/ttyS<n-1>. Without --port: $VADRA_PORT, else COM1. --port auto wakes the board on every\n"
    "serial device present and every COMn whose $VADRA_COMn is set, and loads the one that answered.\n\n";
#endif

// Said wherever the built-in images are offered, so that nobody takes them
// for a board's real monitor.
constexpr char kMonitorHelp[] =
    "Monitor images: kinds 1 to 8 carry the loader's own monitor; the kind 9 and 10 images are\n"
    "stand-ins that carry the right records at the right addresses but no working monitor. For\n"
    "those boards give their own monitor with --monitor FILE (the windows read $VADRA_MONITOR):\n"
    "an S-record file, checked like a ROM file, whose data lie in the kind's monitor load ranges.\n\n";

// A malformed --flash-range is refused while parsing, with ParseFlashRange's reason.
CLI::Validator FlashRangeValidator() {
  return CLI::Validator(
      [](std::string& text) {
        std::string reason;
        return ParseFlashRange(text, reason) ? std::string() : reason;
      },
      "");
}

// A kind is a number from 1 to 10; anything else is named as not a kind.
CLI::Validator KindValidator() {
  return CLI::Validator(
      [](std::string& text) {
        int kind = 0;
        if (CLI::detail::lexical_cast(text, kind) && kind >= 1 && kind <= 10) return std::string();
        return "\"" + text + "\" is not a target kind (a number from 1 to 10)";
      },
      "1..10");
}

void AddBoardOptions(CLI::App& app, CliOptions& o) {
  app.add_option("-p,--port", o.ports,
                 "serial port: a COM name or a device path (default $VADRA_PORT, else COM1); give it\n"
                 "several times to load several boards at once; auto: the one port where a board\n"
                 "answers the kind's wake-up");
  app.add_option("-k,--kind", o.kind, "target kind (default 9)")->check(KindValidator());
  app.add_option("-r,--rom", o.rom,
                 "ROM file: Motorola S-records, Intel HEX, ELF or a raw binary with --base\n"
                 "(default vadra.rom)");
  app.add_option("--format", o.romFormat,
                 "how the ROM file is read: auto (from its content), srec, ihex, binary or elf\n"
                 "(default auto)")
      ->check(CLI::IsMember({"auto", "srec", "ihex", "binary", "elf"}));
  app.add_option("--base", o.romBase,
                 "ADDR (hex with 0x, or decimal): the address of a binary ROM file's first byte;\n"
                 "a binary file needs it, the other formats carry their own addresses");
  app.add_option("--flash-range", o.flashRange,
                 "the board's flash, both ends included (hex with 0x, or decimal): ROM file data\n"
                 "outside it are refused before the port opens (kinds 1 to 8 also keep to their chip)")
      ->check(FlashRangeValidator())
      ->type_name("LO:HI");
  app.add_option("--monitor", o.monitor, "load this monitor S-record file instead of the built-in one");
}

void AddSimulationOptions(CLI::App& app, CliOptions& o) {
  app.add_flag("--simulate", o.simulate, "load a simulated board of the kind, in-process");
  app.add_option("--boards", o.boards, "with --simulate: load N simulated boards at once")->check(CLI::Range(1, 64));
  app.add_flag("--no-pacing", o.noPacing, "with --simulate: bytes arrive at once, not at the line rate");
  app.add_flag("--strict-monitor", o.strictMonitor,
               "with --simulate: the board's monitor answers only what a board's own monitor\n"
               "promises (no pings once it runs, no command off the protocol's list)");
  app.add_flag("--serve-during-erase", o.serveDuringErase,
               "with --simulate: --strict-monitor, and while the chip erases the monitor answers\n"
               "pings and refuses (NAK) flash frames until its status went out");
}

// The run's options, with --list-ports and --check where --help has always
// listed them.
void AddRunOptions(CLI::App& app, CliOptions& o) {
  app.add_option("--repeat", o.repeat,
                 "load N boards one after another on each port, waiting for the next board to\n"
                 "answer after each load (0: until interrupted)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--trace", o.trace,
                 "write a timestamped transcript of the line to FILE (several boards: FILE.1, FILE.2, ...)");
  app.add_option("--json", o.json, "write the run's result as JSON to FILE (- for stdout)");
  app.add_flag("--list-ports", o.listPorts, "list the serial devices present and exit");
  app.add_flag("--check", o.check, "only check the ROM file: a summary, or the faulty line");
  app.add_flag("--restart", o.restart, "restart the receiver after each successful load");
  app.add_option("--timeout", o.timeout,
                 "stop the whole run after SECONDS (exit 12), each board ending with what its flash\n"
                 "then holds; 0: no limit (default)")
      ->check(CLI::NonNegativeNumber)
      ->type_name("SECONDS");
  app.add_option("--retries", o.retries,
                 "send a block the target refused (NAK) or left unanswered again up to N times\n"
                 "(default 3); also the rounds in which verify programs again, or erases and\n"
                 "programs again, what it found different")
      ->check(CLI::Range(0, 100));
  app.add_flag("--no-verify", o.noVerify, "do not read the flash back after programming");
  app.add_flag("--verify", o.verifyUnknownRead,
               "kinds 9 and 10: read the flash back (0x80) through the board's own monitor too,\n"
               "whose read command nothing promises; only for a monitor known to read");
  app.add_flag("--repair", o.chipEraseRepair,
               "with the board's own monitor: when verify finds bits only an erase sets again,\n"
               "erase the whole chip and program again (our own monitor always may)");
  app.add_flag("--no-fast", o.noFast,
               "kinds 1 to 8: download the whole monitor at 9600 and program with the protocol's own\n"
               "frames, never through the first stage or the monitor's fast stage (which erases only\n"
               "the sectors the file touches)");
  app.add_flag("--full", o.full,
               "fast stage: erase and stream every sector the file touches, also those that already\n"
               "hold its bytes (by default their CRC-32 is asked first and they are left as they are)");
}

void AddModeOptions(CLI::App& app, CliOptions& o) {
  app.add_option("--read", o.read,
                 "ADDR:LEN (hex with 0x, or decimal): after the monitor download only read LEN bytes\n"
                 "from ADDR into the file of --out; nothing erased or programmed, no ROM file needed");
  app.add_option("--out", o.out, "with --read: the file written, S-records, or the raw bytes for a name ending in .bin");
  app.add_flag("--erase-only", o.eraseOnly, "only erase the flash, write nothing; no ROM file needed");
  app.add_flag("--verify-only", o.verifyOnly,
               "only compare the flash with the ROM file: nothing erased or programmed\n"
               "(exit 10 when it differs)");
  // Connect-only and stop-before-erase runs, and how much of the run is told.
  app.add_flag("--identify", o.identify,
               "only connect and say what answered (boot firmware or a running monitor, and from our\n"
               "own monitor its offers and the flash's sector checksums); nothing erased or programmed");
  app.add_flag("--dry-run", o.dryRun,
               "the load up to just before the erase (connect, monitor download, ROM file check),\n"
               "then stop with the flash untouched");
  app.add_flag("-v,--verbose", o.verbose,
               "on stderr, what the loader decides (port, kind, path, resends, waits); -vv also\n"
               "each frame's summary as it is sent and answered");
}

constexpr char kUsageSummary[] =
    "usage: vadra-cli --port PORT --kind N --rom FILE [options]\n"
    "       vadra-cli --simulate --kind N --rom FILE    (a simulated board, no hardware)\n"
    "       vadra-cli --check --rom FILE                (check a ROM file only)\n"
    "       vadra-cli --list-ports                      (the serial devices present)\n"
    "Kinds 9 and 10 also need the board's own monitor: --monitor FILE.\n"
    "vadra-cli --help lists every option and the exit status.\n";

// Edits that turn `a` into `b` (insert, delete, replace one character).
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The option an unknown word was most likely meant to be, or empty.
std::string NearestOption(const CLI::App& app, const std::string& word) {
  const std::string asked = word.substr(0, word.find('='));
  std::string best;
  size_t bestDistance = 3;  // two slips at most
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      const size_t d = EditDistance(asked, "--" + name);
      if (d < bestDistance) {
        bestDistance = d;
        best = "--" + name;
      }
    }
  }
  return best;
}

void SayUnknownOptions(const CLI::App& app, const CLI::ExtrasError&) {
  for (const std::string& word : app.remaining()) {
    std::string line = "vadra-cli: unknown option or argument \"" + word + "\"";
    if (word.rfind("-", 0) == 0) {
      if (const std::string nearest = NearestOption(app, word); !nearest.empty()) {
        line += "; did you mean " + nearest + "?";
      }
    }
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fputs("vadra-cli --help lists every option.\n", stderr);
}

}  // namespace

std::optional<int> ParseCliOptions(int argc, char** argv, CliOptions& options) {
  CLI::App app{"vadra-cli " VADRA_VERSION
               ": erases a receiver board's flash and programs a ROM file into it\n"
               "over one serial line, through the board's resident monitor."};
  app.footer(std::string(kPortHelp) + kMonitorHelp + kExitStatusHelp);
  app.get_formatter()->column_width(24);
  AddBoardOptions(app, options);
  AddSimulationOptions(app, options);
  AddRunOptions(app, options);
  AddModeOptions(app, options);
  app.add_option("--progress", options.progress,
                 "how progress is shown: auto (a bar redrawn in place on a terminal whose TERM is\n"
                 "set and not dumb, plain lines otherwise), bar, plain (a line at each tenth, no\n"
                 "cursor movements) or none (default auto)")
      ->check(CLI::IsMember({"auto", "bar", "plain", "none"}));
  app.add_flag("-q,--quiet", options.quiet, "print nothing but errors");
  app.set_version_flag("--version", "vadra-cli " VADRA_VERSION);
  if (argc <= 1) {
    // Nothing asked: the defaults alone (COM1, kind 9, vadra.rom) load no
    // board without its monitor, so the run says how to ask.
    std::fputs(kUsageSummary, stderr);
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ExtrasError& e) {
    SayUnknownOptions(app, e);
    return kExitUsage;
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? kExitDone : kExitUsage;
  }
  return std::nullopt;
}

}  // namespace vadra::cli
