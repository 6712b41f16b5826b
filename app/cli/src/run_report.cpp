/*
 * Turns the outcomes of a run's boards into a text table, one exit status and a JSON document. The
 * table and the JSON take their outcome words from the same switch, so the two agree. Both kinds
 * of document start from one run-wide object with an empty board list: a board run replaces that
 * list, while a check leaves it empty and adds an object of its own. No state is kept between
 * calls, but building a document asks for the ROM file's digest at that moment.
 */
#include "run_report.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "exit_codes.h"
#include "file_digest.h"
#include "mode_end_text.h"

namespace vadra::cli {

// These words are part of the JSON document as well as the table, so changing one changes what
// programs reading the document see.
const char* OutcomeName(LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::Done: return "done";
    case LoadOutcome::DoneUnproven: return "done-unproven";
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
  // Reached for a value outside the enumerators. The switch has no default, which lets a compiler
  // warn when a new outcome has no word yet.
  return "stopped";
}

std::string SummaryTable(const std::vector<BoardOutcome>& rows) {
  // Starts at the length of the heading "port", so short port names do not push the heading out of
  // its column.
  size_t width = 4;
  for (const BoardOutcome& r : rows) width = std::max(width, r.port.size());
  std::string out;
  char line[256];
  // The star takes its width from the argument before the string. Heading and rows use the same
  // widths, so a change to one format must be made in the other.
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
  // No rows means that no board reached an outcome, which must not pass for success.
  if (rows.empty()) return kExitInterrupted;
  // Row order decides, not severity: with statuses done, A, B the run ends with A.
  for (const BoardOutcome& r : rows)
    if (r.exitStatus != kExitDone) return r.exitStatus;
  return kExitDone;
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  // The result has 20 characters, which fits the buffer with its terminator.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

namespace {

std::string Hex(uint32_t address) {
  char text[16];
  // Pads to six digits, so 0x400 becomes "0x000400"; a longer address keeps all its digits.
  std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(address));
  return text;
}

// Empty words stand for "did not happen": null in the document.
nlohmann::json WordOrNull(const std::string& word) { return word.empty() ? nlohmann::json() : nlohmann::json(word); }

// Null marks what does not apply, as distinct from a real zero or false: the monitor's owner is
// null when nothing was found, and the sector counts are null unless the erase went by sectors.
nlohmann::json PathOf(const LoadReport& r) {
  nlohmann::json sectors = nlohmann::json::array();
  for (uint32_t first : r.sectorsErased) sectors.push_back(Hex(first));
  return {
      {"found", WordOrNull(r.found)},
      {"monitor", r.found.empty() ? nlohmann::json() : nlohmann::json(r.ourMonitor ? "ours" : "board's own")},
      {"erase", WordOrNull(r.erase)},
      {"sectorsErased", sectors},
      {"sectorsTouched", r.erase == "sectors" ? nlohmann::json(r.sectorsTouched) : nlohmann::json()},
      {"sectorsHeld", r.erase == "sectors" ? nlohmann::json(r.sectorsHeld) : nlohmann::json()},
      {"programming", WordOrNull(r.programming)},
      {"fastStageNotTaken", WordOrNull(r.fastStageNotTaken)},
  };
}

nlohmann::json RomFileOf(const RunFacts& run) {
  if (!run.romUsed) return nullptr;
  // Size and digest start as null and stay so when the file gives no digest; the path is told
  // either way.
  nlohmann::json file = {{"path", run.rom}, {"size", nullptr}, {"sha256", nullptr}};
  if (const std::optional<FileDigest> digest = DigestOfFile(run.rom)) {
    file["size"] = digest->size;
    file["sha256"] = digest->sha256;
  }
  return file;
}

nlohmann::json RunDocument(const RunFacts& run) {
  // Each inner pair that starts with a string becomes a key and its value. The library's default
  // object sorts its keys, so the order written here is not the order printed.
  nlohmann::json doc = {
      {"schemaVersion", kResultSchemaVersion},
      {"tool", {{"name", "vadra-cli"}, {"version", VADRA_VERSION}}},
      {"startedAt", run.startedAt},
      {"mode", run.mode},
      {"rom", run.rom},
      {"romFile", RomFileOf(run)},
      {"kind", run.kind},
      {"exitStatus", run.exitStatus},
      {"timedOut", run.timedOut},
      {"boards", nlohmann::json::array()},
  };
  // The key is absent, not null, when the run was not refused.
  if (!run.error.empty()) doc["error"] = run.error;
  return doc;
}

}  // namespace

std::string RunJson(const std::vector<BoardOutcome>& rows, const RunFacts& run) {
  nlohmann::json boards = nlohmann::json::array();
  for (const BoardOutcome& r : rows) {
    // Times of the single stages; "total" below comes from the board's row instead and is not
    // their sum.
    const StageTimes& t = r.report.seconds;
    boards.push_back({
        {"port", r.port},
        {"board", r.board},
        {"kind", run.kind},
        {"outcome", OutcomeName(r.report.outcome)},
        {"exitStatus", r.exitStatus},
        {"result", r.report.result},
        {"status", r.lastStatus},
        {"reason", r.report.reason},
        {"hint", r.hint},
        {"bytesProgrammed", r.report.bytesProgrammed},
        {"resends", r.report.resends},
        {"lineFaults", r.report.lineFaults},
        {"flash", r.report.flashState},
        {"path", PathOf(r.report)},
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
    // Added to the board just pushed, and left out altogether when the board gave no identity.
    if (r.report.identity) boards.back()["identify"] = IdentityJson(*r.report.identity);
  }
  nlohmann::json doc = RunDocument(run);
  doc["boards"] = boards;
  return doc.dump(2) + "\n";
}

std::string CheckJson(const RunFacts& run, const CheckFacts& check) {
  nlohmann::json doc = RunDocument(run);
  doc["check"] = {{"ok", check.ok}, {"text", check.text}, {"warnings", check.warnings}};
  return doc.dump(2) + "\n";
}

bool WriteJsonDocument(const std::string& target, const std::string& doc) {
  if (target == "-") {
    std::fputs(doc.c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  std::FILE* f = std::fopen(target.c_str(), "w");
  const bool written = f != nullptr && std::fputs(doc.c_str(), f) >= 0;
  // Buffered text may reach the disk only at closing, so a full disk can show up here after fputs
  // succeeded.
  if (f != nullptr && std::fclose(f) != 0) return false;
  return written;
}

}  // namespace vadra::cli
