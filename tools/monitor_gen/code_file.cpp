/*
 * Turns S-record text into a map from address to byte, then compares that map with a layout.
 * ReadCodeFile walks the text once with a single index and needs no line breaks between records.
 * CoversLayout takes the filled map, looks up each address of the runs, and for a 68000-family
 * layout also reads the first two vectors out of it. Both stop at the first problem and leave its
 * description in `reason`.
 */
#include "code_file.h"

#include <cstdio>
#include <iterator>
#include <vector>

namespace vadra::tools {
namespace {

// Six digits are a minimum: a larger address prints in full.
std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", unsigned(v));
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool ReadCodeFile(std::istream& in, CodeBytes& out, std::string& reason) {
  out.clear();
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  int lineNo = 1, recordNo = 0;
  auto fail = [&](const std::string& why) {
    reason = "record " + std::to_string(recordNo) + " (line " + std::to_string(lineNo) + "): " + why;
    return false;
  };
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\n' || text[at] == '\r') {
      // Only '\n' counts, so a CR LF pair advances the line number once.
      lineNo += text[at] == '\n';
      ++at;
      continue;
    }
    ++recordNo;
    if (text.size() - at < 4 || text[at] != 'S' || text[at + 1] < '0' || text[at + 1] > '9' || text[at + 1] == '4')
      return fail("not an S-record");
    const char type = text[at + 1];
    // The count byte says how long the record is; what follows it must be
    // a line break, the next record or the end.
    std::vector<uint8_t> bytes;  // count, address, data, checksum
    // The count byte excludes itself, so a record ends after count + 1 bytes: with count 06 the
    // loop stops at 7, and `at` then stands on whatever follows.
    for (size_t i = at + 2;; i += 2) {
      if (i >= text.size() || text[i] == '\n' || text[i] == '\r' ||
          (!bytes.empty() && bytes.size() == bytes[0] + 1u)) {
        at = i;
        break;
      }
      const int hi = HexDigit(text[i]), lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
      if (hi < 0 || lo < 0) return fail("not a hex digit");
      bytes.push_back(uint8_t(hi << 4 | lo));
    }
    if (bytes.empty() || bytes[0] + 1u != bytes.size()) return fail("length byte does not match the record");
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
    // For S00600004844521B the sum is 06+00+00+48+44+52 = E4 in hex, and its complement is 1B, the
    // last byte.
    if (uint8_t(~sum) != bytes.back()) return fail("checksum mismatch");

    // Skipped only after the length and checksum tests, so a damaged S0 or S7 still fails the
    // read.
    if (type < '1' || type > '3') continue;
    // S1 has 2 address bytes, S2 has 3 and S3 has 4. The 2 added below are the count and checksum
    // bytes.
    const size_t addressBytes = size_t(type - '1') + 2;
    if (bytes.size() < addressBytes + 2) return fail("record shorter than its address");
    uint32_t address = 0;
    for (size_t i = 1; i <= addressBytes; ++i) address = address << 8 | bytes[i];
    for (size_t i = addressBytes + 1; i + 1 < bytes.size(); ++i, ++address) {
      if (!out.emplace(address, bytes[i]).second) return fail("address " + Hex32(address) + " given twice");
    }
  }
  return true;
}

bool CoversLayout(const MonitorLayout& layout, const CodeBytes& code, std::string& reason) {
  size_t inLayout = 0;
  for (const auto& run : layout.runs) {
    uint32_t address = run.start;
    for (uint8_t size : run.recordSizes) {
      for (uint8_t i = 0; i < size; ++i, ++address) {
        if (!code.count(address)) {
          reason = Hex32(address) + " is in the layout but not in the build";
          return false;
        }
        ++inLayout;
      }
    }
  }
  if (inLayout != code.size()) {
    // Either the runs overlap or the build has bytes outside them: name one.
    for (const auto& [address, byte] : code) {
      bool inside = false;
      for (const auto& run : layout.runs) {
        uint32_t length = 0;
        for (uint8_t size : run.recordSizes) length += size;
        // The subtraction is unsigned: an address below the start wraps to a huge value, so one
        // comparison tests both ends of the run.
        inside = inside || address - run.start < length;
      }
      if (!inside) {
        reason = Hex32(address) + " is in the build but outside the layout";
        return false;
      }
    }
    reason = "the layout's runs overlap";
    return false;
  }
  if (layout.family == MonitorLayout::Family::M68k) {
    // Reads big-endian entry n, 4 bytes each: 0 is the stack, 1 the entry address. A byte absent
    // from the build reads as 0.
    auto vector = [&](uint32_t n) {
      uint32_t v = 0;
      for (uint32_t k = 0; k < 4; ++k) {
        const auto it = code.find(layout.vectors + 4 * n + k);
        v = v << 8 | (it == code.end() ? 0 : it->second);
      }
      return v;
    };
    if (vector(0) != layout.stack || vector(1) != layout.runAddress) {
      reason = "the build's vector table at " + Hex32(layout.vectors) + " starts with stack " +
               Hex32(vector(0)) + " and entry " + Hex32(vector(1)) + ", the layout says " +
               Hex32(layout.stack) + " and " + Hex32(layout.runAddress);
      return false;
    }
  }
  return true;
}

}  // namespace vadra::tools
