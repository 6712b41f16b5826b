/*
 * Turns what a finished run learned about a board into text, as terminal lines or as a JSON
 * object. ModeEndLines chooses by mode and hands an identify run's identity to IdentityLines;
 * IdentityJson builds its object from the same record independently. Both take capability names
 * from OfferNames and format addresses with Hex, so the two outputs agree in wording.
 */
#include "mode_end_text.h"

#include <cstdio>

namespace vadra::cli {
namespace {

// MonitorOffers' flags, as the monitor reports them.
constexpr uint8_t kOffersSectorErase = 0x01, kOffersChecksum = 0x02, kOffersFastStage = 0x04;

// `digits` is a minimum width: 0x1F00 with 6 gives "0x001F00", and a wider value keeps all its
// digits. At eight digits the text needs 11 of the 16 bytes, terminator included.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// A bit without a name here is dropped, so the list can be empty for nonzero flags; 0x05 gives
// "sector erase" and "fast stage".
std::vector<std::string> OfferNames(uint8_t flags) {
  std::vector<std::string> names;
  if (flags & kOffersSectorErase) names.push_back("sector erase");
  if (flags & kOffersChecksum) names.push_back("checksum");
  if (flags & kOffersFastStage) names.push_back("fast stage");
  return names;
}

std::vector<std::string> IdentityLines(const BoardIdentity& id) {
  std::vector<std::string> lines;
  // Without a monitor the text ends here: baud rate, offers and sectors are not looked at.
  if (!id.monitorRunning) {
    lines.push_back("identify: the boot firmware answered the wake-up; no monitor runs");
    return lines;
  }
  lines.push_back("identify: a monitor runs at " + std::to_string(id.monitorBaud) + " baud (" +
                  (id.ourMonitor ? "the loader's own" : "the board's own") + ")");
  if (id.offersAnswered) {
    std::string offers;
    for (const std::string& name : OfferNames(id.offersFlags)) offers += (offers.empty() ? "" : ", ") + name;
    lines.push_back("identify: offers (version " + std::to_string(id.offersVersion) +
                    "): " + (offers.empty() ? "nothing beyond the protocol" : offers) + "; free RAM " +
                    Hex(id.freeFirst, 6) + ", " + std::to_string(id.freeSize) + " bytes");
  }
  for (const SectorChecksum& s : id.sectors) {
    // Whole kilobytes, rounded down: 65536 bytes show as 64 KB. IdentityJson gives the size in
    // bytes instead.
    lines.push_back("identify: sector " + Hex(s.first, 6) + " " + std::to_string(s.size / 1024) + " KB crc32 " +
                    Hex(s.crc, 8));
  }
  if (!id.note.empty()) lines.push_back("identify: " + id.note);
  return lines;
}

}  // namespace

std::vector<std::string> ModeEndLines(LoadMode::Kind mode, const LoadReport& report) {
  if (report.outcome != LoadOutcome::Done) return {};
  if (mode == LoadMode::Kind::kIdentify && report.identity) return IdentityLines(*report.identity);
  if (mode == LoadMode::Kind::kDryRun) return {"dry run: stopped before the erase; flash untouched"};
  return {};
}

nlohmann::json IdentityJson(const BoardIdentity& id) {
  nlohmann::json doc = {{"answered", id.monitorRunning ? "monitor" : "boot-firmware"}};
  if (id.monitorRunning) {
    doc["monitor"] = id.ourMonitor ? "ours" : "board's own";
    doc["baud"] = id.monitorBaud;
  }
  // Optional parts get a key only when there is something to tell, so a consumer has to test for
  // the key.
  if (id.offersAnswered) {
    doc["offers"] = {{"version", id.offersVersion},
                     {"flags", OfferNames(id.offersFlags)},
                     {"freeFirst", id.freeFirst},
                     {"freeSize", id.freeSize}};
  }
  if (!id.sectors.empty()) {
    nlohmann::json sectors = nlohmann::json::array();
    for (const SectorChecksum& s : id.sectors)
      sectors.push_back({{"address", Hex(s.first, 6)}, {"size", s.size}, {"crc32", Hex(s.crc, 8)}});
    doc["sectors"] = sectors;
  }
  if (!id.note.empty()) doc["note"] = id.note;
  return doc;
}

}  // namespace vadra::cli
