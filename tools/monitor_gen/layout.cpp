/*
 * Parses a layout description line by line into a MonitorLayout. ParseLayout picks the field from
 * the first word of a line, and hands numbers to ParseNumber and the size list of a run to
 * ParseSizes. The first error ends the parse with its line number in `reason`.
 */
#include "layout.h"

#include <sstream>

namespace vadra::tools {
namespace {

// Base 0 takes decimal, 0x hex and octal with a leading 0, so 010 is 8. stoul throws when there
// are no digits or the value is too large, and trailing characters show up as `used` falling short
// of the word.
bool ParseNumber(const std::string& word, uint32_t& out) {
  try {
    size_t used = 0;
    unsigned long v = std::stoul(word, &used, 0);
    if (used != word.size() || v > 0xFFFFFFFFul) return false;
    out = static_cast<uint32_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}

bool ParseSizes(std::istringstream& words, std::vector<uint8_t>& sizes, std::string& why) {
  std::string w;
  while (words >> w) {
    uint32_t size = 0, repeat = 1;
    const auto star = w.find('*');
    // Without a star the whole word is the size and `repeat` stays 1; "32*4" appends four records
    // of 32 bytes.
    if (!ParseNumber(w.substr(0, star), size) ||
        (star != std::string::npos && !ParseNumber(w.substr(star + 1), repeat))) {
      why = "bad record size '" + w + "'";
      return false;
    }
    // An S3 record carries at most 255 - 5 data bytes.
    if (size == 0 || size > 250 || repeat == 0) {
      why = "record size out of range '" + w + "'";
      return false;
    }
    sizes.insert(sizes.end(), repeat, static_cast<uint8_t>(size));
  }
  if (sizes.empty()) {
    why = "run without records";
    return false;
  }
  return true;
}

}  // namespace

bool ParseLayout(std::istream& in, MonitorLayout& out, std::string& reason) {
  // Starts from the defaults, so nothing from an earlier parse stays in `out`.
  out = MonitorLayout{};
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    reason = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // The comment is cut before the words are split, so a line holding only a comment counts as
    // blank.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    std::string value;
    if (key == "family") {
      words >> value;
      if (value == "plain") out.family = MonitorLayout::Family::Plain;
      else if (value == "68k") out.family = MonitorLayout::Family::M68k;
      else return fail("unknown family '" + value + "'");
    } else if (key == "header") {
      out.header = true;
    } else if (key == "count") {
      out.count = true;
    } else if (key == "run-address" || key == "stack" || key == "vectors") {
      uint32_t v = 0;
      if (!(words >> value) || !ParseNumber(value, v)) return fail("bad address for " + key);
      (key == "run-address" ? out.runAddress : key == "stack" ? out.stack : out.vectors) = v;
    } else if (key == "run") {
      MonitorLayout::Run run;
      std::string why;
      if (!(words >> value) || !ParseNumber(value, run.start)) return fail("bad run start");
      if (!ParseSizes(words, run.recordSizes, why)) return fail(why);
      // Runs keep their order in the file, which is also the order BuildImageText writes their
      // records in.
      out.runs.push_back(std::move(run));
    } else {
      return fail("unknown keyword '" + key + "'");
    }
  }
  // Known only at the end of the input, so the reason names the last line read.
  if (out.runs.empty()) return fail("no runs");
  return true;
}

}  // namespace vadra::tools
