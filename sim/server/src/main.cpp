// vadra-sim: one simulated target board served on a pseudo-terminal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

#include "pty_port.h"
#include "vadra/monitors/monitor_images.h"
#include "vadra/sim/board.h"

namespace {

// Keeps lines whole when Log is called from several threads; it is also handed to the board and,
// with --trace, to the pty port.
std::mutex logMutex;
const auto started = std::chrono::steady_clock::now();

// Writes to stderr, which leaves stdout to the pty path alone. The time is taken before the lock,
// so lines logged at nearly the same moment can appear slightly out of time order.
void Log(const std::string& line) {
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::lock_guard<std::mutex> lock(logMutex);
  std::fprintf(stderr, "[%9.3f] %s\n", t, line.c_str());
}

// Leaves out unchanged when the file cannot be opened; an empty file gives an empty string and
// true.
bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// A link we may replace: nothing there, or a symbolic link.
// The flash as the board holds it, for a check from outside the loader.
bool DumpFlash(const vadra::sim::Board& board, int kind, const std::string& path, std::string& problem) {
  const vadra::sim::Board::Region flash = vadra::sim::Board::FlashOf(kind);
  std::vector<uint8_t> bytes;
  if (!board.Peek(flash.first, flash.size, bytes)) {
    problem = "cannot read the flash of kind " + std::to_string(kind);
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open: the stream is then already in a failed state, the write does
  // nothing and flush reports it.
  if (!out.flush()) {
    problem = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The whole flash from a file as --dump-flash writes it: exactly the kind's
// flash size, so a file of another board or a cut-off dump is refused.
bool FillFlash(vadra::sim::Board& board, int kind, const std::string& path, std::string& problem) {
  const vadra::sim::Board::Region flash = vadra::sim::Board::FlashOf(kind);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "cannot read the flash image " + path + ": " + std::strerror(errno);
    return false;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compared before Poke, so a file of the wrong length changes nothing on the board.
  if (bytes.size() != flash.size) {
    problem = "the flash image " + path + " holds " + std::to_string(bytes.size()) + " bytes; kind " +
              std::to_string(kind) + "'s flash holds " + std::to_string(flash.size);
    return false;
  }
  if (!board.Poke(flash.first, bytes)) {
    problem = "cannot fill the flash of kind " + std::to_string(kind);
    return false;
  }
  return true;
}

// Replaces an existing symbolic link but refuses anything else at that path, so a mistyped --link
// cannot delete a regular file.
bool MakeLink(const std::string& target, const std::string& link, std::string& problem) {
  struct stat st {};
  // lstat looks at the link itself, so a link left dangling by an earlier run whose pty is gone is
  // still found and replaced. If lstat fails for another reason, symlink below reports the
  // problem.
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      problem = link + " exists and is not a symbolic link";
      return false;
    }
    unlink(link.c_str());
  }
  if (symlink(target.c_str(), link.c_str()) != 0) {
    problem = "symlink " + link + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Removes the link only while it still points at our pty.
void RemoveLink(const std::string& target, const std::string& link) {
  char held[512];
  // readlink adds no terminator, hence the byte kept free for it. A target too long for the buffer
  // is cut off, does not match, and the link stays.
  const ssize_t n = readlink(link.c_str(), held, sizeof held - 1);
  if (n < 0) return;
  held[n] = '\0';
  if (target == held) unlink(link.c_str());
}

// The carried image is its records back to back; a file has one per line.
int WriteMonitor(int kind, const std::string& path) {
  const std::string text = vadra::FindMonitorImage(vadra::sim::Board::MonitorImageNameOf(kind))->text;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::size_t at = 0; at < text.size();) {
    // Searching from at + 1 skips the S that starts the current record. For "S0aaS1bb" the first
    // search gives 4 and writes "S0aa"; the second finds nothing, and substr runs to the end and
    // writes "S1bb".
    const std::size_t next = text.find('S', at + 1);
    out << text.substr(at, next - at) << '\n';
    at = next == std::string::npos ? text.size() : next;
  }
  // Closed before the check, so that a failure while flushing the last buffered bytes is seen too.
  out.close();
  if (!out) {
    std::fprintf(stderr, "vadra-sim: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// Parses the options, opens the pty, makes the link, fills the flash if asked, starts the board
// and then sleeps until a stop signal. After that it stops the board, logs the counts, removes the
// link and dumps the flash. It returns 2 when the monitor file cannot be read and 1 when writing
// the monitor, the pty, the link or the flash fails.
int main(int argc, char** argv) {
  CLI::App app{
      "Serves one simulated target board on a pseudo-terminal and prints the terminal's path.\n"
      "A pty carries no rate, parity or break: on it the board accepts any line settings and\n"
      "needs no break signal (the rest of each kind's wake-up handshake still applies).\n"
      "Ends on SIGINT or SIGTERM."};
  vadra::sim::BoardOptions o;
  std::string monitorFile;
  std::string linkPath;
  std::string dumpFlash;
  std::string kind1Start = "19200";
  bool trace = false;
  std::string writeMonitor;
  std::vector<uint32_t> nakFrames;
  // Options are bound to variables by reference and filled in only by CLI11_PARSE, so each
  // variable must live until then. capture_default_str records the value held now as the default
  // shown in the help.
  app.add_option("--kind", o.kind, "target kind")->check(CLI::Range(1, 10))->capture_default_str();
  app.add_option("--monitor", monitorFile,
                 "S-record text of the monitor image the board expects in RAM\n"
                 "(default: the image the loader carries for the kind)");
  bool executed = false;
  bool model = false;
  app.add_flag("--executed-monitor", executed,
               "kinds 1 to 8: run the downloaded monitor as 68000 code on the board's\n"
               "processor, DUART and flash (the default for kinds 1 to 8, unless\n"
               "--model-monitor or --strict-monitor)");
  app.add_flag("--model-monitor", model,
               "kinds 1 to 8: answer with the board's own model of the monitor instead of\n"
               "running it (a monitor that offers no fast stage)")
      ->excludes("--executed-monitor");
  app.add_option("--link", linkPath, "also make this symbolic link to the pty (e.g. /tmp/vadra-com1)");
  app.add_option("--kind1-start", kind1Start, "kind 1 at power-on: 19200 (receiver firmware), 9600, or boot")
      ->check(CLI::IsMember({"19200", "9600", "boot"}))
      ->capture_default_str();
  app.add_flag("--trace", trace, "log every byte each way");
  std::string flashImage;
  app.add_option("--flash-image", flashImage,
                 "start with the kind's whole flash holding FILE's raw bytes (as --dump-flash\n"
                 "writes them), for trying reloads of a board that keeps its flash");
  app.add_option("--dump-flash", dumpFlash,
                 "when stopped, write the kind's whole flash as it then is to FILE, as raw bytes");
  bool paced = false;
  app.add_flag("--paced", paced,
               "take and send characters no faster than the board's UART rate (a pty alone\n"
               "carries them at once), so a load takes the time it takes on a real line");
  app.add_option("--write-monitor", writeMonitor,
                 "write the kind's carried monitor image to FILE as an S-record file, one record\n"
                 "per line, and exit: for kinds 9 and 10 the loader wants it as --monitor FILE");
  app.add_option("--seed", o.seed, "seed of the random faults")->capture_default_str();
  app.add_flag("--never-wakes", o.neverWakes, "fault: ignore every wake-up handshake");
  app.add_option("--silent-after", o.silentAfterFrames, "fault: fall silent after N frames");
  app.add_option("--nak-frame", nakFrames, "fault: answer frame number N (1 = first) with NAK");
  app.add_option("--nak-rate", o.nakRate, "fault: chance of a NAK per frame")->check(CLI::Range(0.0, 1.0));
  app.add_option("--erase-ms", o.eraseMs, "how long a chip erase takes")->capture_default_str();
  app.add_flag("--erase-fails", o.eraseFails, "fault: erase status 0x15");
  bool strict = false;
  bool serveDuringErase = false;
  app.add_flag("--strict-monitor", strict,
               "the board's model of the monitor (not --executed-monitor) answers only what a\n"
               "board's own monitor is known to: no pings once it runs, no read or write memory\n"
               "on kinds 9 and 10, no checksum, rate changes to 38400 or 115200 only\n"
               "(docs/board.md, \"A strict monitor\")");
  app.add_flag("--serve-during-erase", serveDuringErase,
               "implies --strict-monitor; while a chip erase runs the monitor answers pings\n"
               "with ACK and programming frames with NAK, storing nothing");
  // Returns from main by itself for --help or a bad option, so the code below sees only accepted
  // values.
  CLI11_PARSE(app, argc, argv);

  // Done before any pty or board exists, so --write-monitor serves nothing and the remaining
  // options have no effect.
  if (!writeMonitor.empty()) return WriteMonitor(o.kind, writeMonitor);
  o.nakFrames.insert(nakFrames.begin(), nakFrames.end());
  o.kind1Start = kind1Start == "boot"   ? vadra::sim::Kind1Start::BootAt9600
                 : kind1Start == "9600" ? vadra::sim::Kind1Start::Receiver9600
                                        : vadra::sim::Kind1Start::Receiver19200;
  // The loader's own monitor runs as code unless a model was asked for: a
  // board whose monitor answers as a model would ignores the fast stage.
  if (executed || (o.kind <= 8 && !model && !strict && !serveDuringErase)) {
    // --executed-monitor leads here for any kind, even together with --strict-monitor. Without it,
    // kind 3 with no other flag gets here, while kind 3 with --strict-monitor and kind 9 keep the
    // default of BoardOptions.
    o.monitor = vadra::sim::MonitorModel::Executed;
  }
  // The serving flag is tested first, so it selects a strict monitor whether or not
  // --strict-monitor is given as well.
  o.monitorStrictness = serveDuringErase ? vadra::sim::MonitorStrictness::StrictServingDuringErase
                        : strict         ? vadra::sim::MonitorStrictness::Strict
                                         : vadra::sim::MonitorStrictness::Model;
  if (monitorFile.empty()) {
    // The same data the loader carries; the board parses it with its own reader.
    o.monitorImage = vadra::FindMonitorImage(vadra::sim::Board::MonitorImageNameOf(o.kind))->text;
    // From here on monitorFile serves only as the label in the start-up log line.
    monitorFile = "carried";
  } else if (!ReadFile(monitorFile, o.monitorImage)) {
    std::fprintf(stderr, "vadra-sim: cannot read the monitor image %s\n", monitorFile.c_str());
    return 2;
  }
  o.log = Log;

  // Only the main thread takes the stop signals; every thread made below inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // A blocked signal stays pending, so a Ctrl-C during set-up is not lost: sigwait below picks it
  // up and the program ends in the normal way.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Declared before the board, which is given a reference to it, so that it is destroyed after the
  // board.
  vadra::sim::PtyPort port;
  if (!port.Ok()) {
    std::fprintf(stderr, "vadra-sim: %s\n", port.Problem().c_str());
    return 1;
  }
  if (trace) port.SetTrace(Log);
  port.SetPaced(paced);
  std::string problem;
  // The link is made before the path is printed, so whoever waits for that line can use either
  // name at once.
  if (!linkPath.empty() && !MakeLink(port.SlavePath(), linkPath, problem)) {
    std::fprintf(stderr, "vadra-sim: %s\n", problem.c_str());
    return 1;
  }

  vadra::sim::Board board(port, o);
  // Filled before Start, so the board already holds the image when it begins to run.
  if (!flashImage.empty() && !FillFlash(board, o.kind, flashImage, problem)) {
    std::fprintf(stderr, "vadra-sim: %s\n", problem.c_str());
    return 1;
  }
  board.Start();
  std::printf("%s\n", port.SlavePath().c_str());
  // Into a pipe or file, stdout is normally buffered in full; without the flush a script waiting
  // for the path would see nothing while the program runs.
  std::fflush(stdout);
  Log("kind " + std::to_string(o.kind) + " board on " + port.SlavePath() +
      (linkPath.empty() ? "" : " (" + linkPath + ")") + ", monitor image " + monitorFile +
      (serveDuringErase ? ", strict monitor serving during the erase" : strict ? ", strict monitor" : ""));

  int signal = 0;
  // The main thread sleeps here for the whole run while the board serves the pty. Only signals in
  // the blocked set end the wait, so the value is either SIGINT or SIGTERM.
  sigwait(&stopSignals, &signal);
  Log(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
  // Stopped before the counts and the flash are read, so both show the board's final state.
  board.Stop();
  const vadra::sim::BoardState s = board.State();
  Log("frames " + std::to_string(s.framesHandled) + ", dropped " + std::to_string(s.framesDropped) +
      ", pings " + std::to_string(s.pingsAnswered) + ", restarts " + std::to_string(s.restarts) + ", " +
      std::to_string(s.erases) + " chip erase(s), " + std::to_string(s.sectorErases) + " sector erase(s)");
  // Comes before the dump, so that a failed dump does not leave the link behind.
  if (!linkPath.empty()) RemoveLink(port.SlavePath(), linkPath);
  if (!dumpFlash.empty() && !DumpFlash(board, o.kind, dumpFlash, problem)) {
    std::fprintf(stderr, "vadra-sim: %s\n", problem.c_str());
    return 1;
  }
  return 0;
}
