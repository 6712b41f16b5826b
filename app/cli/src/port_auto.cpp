/*
 * Finds the port a board is on by asking all candidates in parallel. AutoPortCandidates gathers
 * the names, FindAutoPort probes each on its own thread and then sorts the answers on the calling
 * thread, and Shown and Listed word the messages. Exactly one answer is a success; none and
 * several are separate failures, since choosing between boards is left to the user.
 */
#include "port_auto.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "board_ports.h"
#include "vadra/app/board_probe.h"
#include "vadra/link/port_names.h"
#include "vadra/link/serial_devices.h"
#include "vadra/link/stop.h"

namespace vadra::cli {
namespace {

// One name stands alone, two give "A and B", three give "A, B and C".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

std::string Shown(const std::string& port) {
  const std::string device = ResolvePortName(port);
  return device == port ? port : port + " (" + device + ")";
}

std::vector<std::string> AutoPortCandidates() {
  std::vector<std::string> candidates;
  // The first name added for a device wins. COM names go in before the device paths, so a device
  // reached through a variable is listed under its COM name.
  auto add = [&candidates](const std::string& port) {
    for (const std::string& known : candidates)
      if (SamePort(known, port)) return;
    candidates.push_back(port);
  };
  for (int i = 0; i < 20; ++i) {
    // Entries from the tenth on carry a four-character prefix, which must go before the name can
    // form part of a variable's name.
    const std::string com = i < 9 ? portNames[i] : std::string(portNames[i]).substr(4);
    if (const char* set = std::getenv(("VADRA_" + com).c_str()); set != nullptr && *set != '\0') add(com);
  }
  for (const SerialDevice& device : ListSerialDevices()) add(device.path);
  return candidates;
}

Result<std::string, ExitCode> FindAutoPort(const LoadChoice& choice, const std::vector<std::string>& candidates,
                                           bool verbose) {
  if (candidates.empty()) return Fail(kExitNoConnection, "port auto: no serial device found");
  // Sized before the threads start: each probe writes only its own element, so no lock is needed
  // and the vector must not grow meanwhile.
  std::vector<ProbeResult> results(candidates.size());
  {
    // Each probe waits its wake-up's own time; together they take the longest one's.
    const StopRequest stop;
    std::vector<std::thread> probes;
    for (size_t i = 0; i < candidates.size(); ++i) {
      // `i` is captured by value because the loop changes it; the rest is captured by reference,
      // which holds because the threads are joined before this block ends.
      probes.emplace_back([&, i] {
        BoardLinkSettings settings = LinkSettingsOf(choice);
        settings.port = candidates[i];
        results[i] = ProbeForBoard(settings, stop);
      });
    }
    for (std::thread& t : probes) t.join();
  }
  std::vector<std::string> answered, asked;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::string shown = Shown(candidates[i]);
    // An unusable port stays out of `asked`, so the failure text can tell "nothing could be
    // opened" from "opened, but silent".
    if (results[i].answer == ProbeAnswer::kUnusable) {
      if (verbose) std::fprintf(stderr, "vadra-cli: port auto: %s skipped: %s\n", shown.c_str(), results[i].reason.c_str());
      continue;
    }
    asked.push_back(shown);
    if (results[i].answer == ProbeAnswer::kAnswered) answered.push_back(candidates[i]);
    if (verbose) {
      std::fprintf(stderr, "vadra-cli: port auto: %s %s\n", shown.c_str(),
                   results[i].answer == ProbeAnswer::kAnswered ? "answered" : "silent");
    }
  }
  // Returns the candidate name itself, not the Shown text, so that it can be used as a port.
  if (answered.size() == 1) return answered.front();
  if (answered.empty()) {
    return Fail(kExitNoConnection, asked.empty() ? "port auto: no serial port could be opened"
                                                 : "port auto: no board answered on " + Listed(asked));
  }
  std::vector<std::string> shown;
  for (const std::string& port : answered) shown.push_back(Shown(port));
  return Fail(kExitUsage, "port auto: boards answered on " + Listed(shown) + "; name one with --port");
}

}  // namespace vadra::cli
