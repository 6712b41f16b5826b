#include "run_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "exit_codes.h"
#include "mode_end_text.h"

namespace vadra::cli {

const char* OutcomeName(LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::Done: return "done";
    case LoadOutcome::NoConnection: return "no-connection";
    case LoadOutcome::PortUnusable: return "port-unusable";
    case LoadOutcome::MonitorFound: return "monitor-found";
    case LoadOutcome::DownloadFailed: return "download-failed";
    case LoadOutcome::EraseFailed: return "erase-failed";
    case LoadOutcome::ProgramFailed: return "program-failed";
    case LoadOutcome::VerifyFailed: return "verify-failed";
    case LoadOutcome::RomFileFaulty: return "rom-file-faulty";
    case LoadOutcome::ChoiceRefused: return "refused";
    case LoadOutcome::Stopped: return "stopped";
    case LoadOutcome::ReadFailed: return "read-failed";
  }
  return "stopped";
}

std::string SummaryTable(const std::vector<BoardOutcome>& rows) {
  size_t width = 4;
  for (const BoardOutcome& r : rows) width = std::max(width, r.port.size());
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line, "%-*s  board  %-16s %10s %9s\n", int(width), "port", "outcome", "bytes", "seconds");
  out += line;
  for (const BoardOutcome& r : rows) {
    std::snprintf(line, sizeof line, "%-*s  %5d  %-16s %10llu %9.1f\n", int(width), r.port.c_str(), r.board,
                  OutcomeName(r.report.outcome), static_cast<unsigned long long>(r.report.bytesProgrammed),
                  r.seconds);
    out += line;
  }
  return out;
}

int RunExitStatus(const std::vector<BoardOutcome>& rows) {
  if (rows.empty()) return kExitInterrupted;
  for (const BoardOutcome& r : rows)
    if (r.exitStatus != kExitDone) return r.exitStatus;
  return kExitDone;
}

std::string RunJson(const std::vector<BoardOutcome>& rows, int kind, const std::string& rom, int exitStatus) {
  nlohmann::json boards = nlohmann::json::array();
  for (const BoardOutcome& r : rows) {
    const StageTimes& t = r.report.seconds;
    boards.push_back({
        {"port", r.port},
        {"board", r.board},
        {"kind", kind},
        {"outcome", OutcomeName(r.report.outcome)},
        {"exitStatus", r.exitStatus},
        {"result", r.report.result},
        {"status", r.lastStatus},
        {"reason", r.report.reason},
        {"bytesProgrammed", r.report.bytesProgrammed},
        {"resends", r.report.resends},
        {"flash", r.report.flashState},
        {"restarted", r.restarted},
        {"seconds",
         {{"connect", t.connect},
          {"download", t.download},
          {"check", t.check},
          {"erase", t.erase},
          {"program", t.program},
          {"verify", t.verify},
          {"read", t.read},
          {"total", r.seconds}}},
    });
    if (r.report.identity) boards.back()["identify"] = IdentityJson(*r.report.identity);
  }
  const nlohmann::json doc = {
      {"rom", rom}, {"kind", kind}, {"exitStatus", exitStatus}, {"boards", boards}};
  return doc.dump(2) + "\n";
}

}  // namespace vadra::cli
