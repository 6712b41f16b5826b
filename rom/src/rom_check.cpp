#include "vadra/rom/rom_check.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flat_load.h"
#include "line_source.h"
#include "rom_readers.h"
#include "vadra/rom/flat_image.h"
#include "vadra/rom/rom_lines.h"

namespace vadra {

namespace {

// Extends the last range or opens a new one at a gap. False when the data
// would run past the top of the 32-bit address space.
bool AddRecord(RomCheck& check, std::uint32_t address, int length) {
  ++check.records;
  check.dataBytes += static_cast<std::uint64_t>(length);
  if (length == 0) return true;
  const std::uint64_t last = std::uint64_t{address} + static_cast<std::uint64_t>(length) - 1;
  if (last > 0xFFFFFFFFu) return false;
  if (!check.ranges.empty() && std::uint64_t{check.ranges.back().last} + 1 == address) {
    check.ranges.back().last = static_cast<std::uint32_t>(last);
  } else {
    check.ranges.push_back({address, static_cast<std::uint32_t>(last)});
  }
  return true;
}

// Keeps a record read into the image: its place, line and data.
void KeepRecord(RomImage& image, std::uint32_t address, const std::uint8_t* data, int length, int line) {
  const auto offset = static_cast<std::uint32_t>(image.bytes.size());
  image.records.push_back({address, offset, static_cast<std::uint16_t>(length), line});
  if (length > 0) image.bytes.insert(image.bytes.end(), data, data + length);
}

void CheckFlat(std::string_view text, RomCheck& check) {
  detail::FlatReader reader;
  reader.OpenText(text);
  std::vector<std::uint8_t> image(kFlatSize, 0xFF);
  std::uint32_t end = 0;
  check.ok = reader.ReadInto(
      image.data(), end, check.endLine, &check.error,
      [&check](std::uint32_t address, int length) { AddRecord(check, address, length); },
      [&check](std::uint32_t address, const std::uint8_t* data, int length, int line) {
        KeepRecord(check.image, address, data, length, line);
      });
  if (end != 0) check.flatBlocks = ((end - kFlatBase) >> 7) + 1;
  // The flat loader stops at an S1 or S2 record as at an end record, so its
  // data and every record after it would silently be left out of the flash.
  const char type = reader.EndType();
  if (check.ok && (type == '1' || type == '2')) {
    check.ok = false;
    check.error = {check.endLine, std::string("S") + type + " record: kind 8 takes S3 data records only"};
    check.endLine = 0;
  }
}

// A byte that never occurs in S-record text. Tab, CR and LF do.
bool IsControlByte(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F; }

// The first line that holds more than blanks, without its line ending.
std::string_view FirstNonEmptyLine(std::string_view text) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) return line;
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return {};
}

// Why `text` is plainly not S-record text, or empty. Read as records, such a
// file would fail at some line or "hold no data records", which does not tell
// the operator that they picked the wrong file.
std::string NotSRecordText(std::string_view text, const char* path) {
  // A binary file shows itself in its first bytes (a header, code, a gap
  // of zeros); the rest is left to the decoding.
  std::string_view head = text.substr(0, 512);
  // A Ctrl-Z as the last byte is the end-of-file mark older editors write
  // after the text.
  if (head.size() == text.size() && !head.empty() && head.back() == '\x1A') head.remove_suffix(1);
  for (const char c : head) {
    if (IsControlByte(static_cast<unsigned char>(c))) {
      return std::string(path) + " looks like a binary file, not S-record text";
    }
  }
  if (FirstNonEmptyLine(text).starts_with(':')) {
    return std::string(path) + " looks like Intel HEX, not Motorola S-records";
  }
  return {};
}

void CheckRecords(std::string_view text, RomCheck& check) {
  auto source = std::make_unique<detail::LineSource>();
  source->OpenText(text);
  SRecordReader reader(std::move(source));
  std::uint8_t data[kMaxRecordData];
  std::uint32_t address = 0;
  int length = 0;
  while (reader.ReadRecord(address, length, data) == 0) {
    if (!AddRecord(check, address, length)) {
      check.error = {reader.LineNumber(), "data runs past address 0xFFFFFFFF"};
      return;
    }
    KeepRecord(check.image, address, data, length, reader.LineNumber());
  }
  switch (reader.StopKind()) {
    case RecordStop::kError:
      check.error = reader.StopError();
      return;
    case RecordStop::kEndRecord:
      check.endLine = reader.StopError().line;
      break;
    default:
      break;
  }
  check.ok = true;
}

// Whether a line of `text` is an S7, S8 or S9 end record, as every writer
// ends the file. Either path stops at the first record it takes for an end
// (S5 among them), so the whole text is looked at.
bool HoldsEndRecord(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at, 1) == "S" && at + 1 < text.size() && text[at + 1] >= '7' && text[at + 1] <= '9') {
      return true;
    }
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return false;
}

void CheckSRecords(std::string_view text, const char* path, RomCheck& check) {
  check.image.lines = CountRomLinesIn(text);
  if (std::string why = NotSRecordText(text, path); !why.empty()) {
    check.error = {0, std::move(why)};
    return;
  }
  if (check.image.romPath == RomPath::kFlat) {
    CheckFlat(text, check);
  } else {
    CheckRecords(text, check);
  }
  // Cut at a line boundary, a file reads as if whole. Intel HEX without its
  // end record is refused; S-record files kept without one are still read,
  // so the operator is told and the file is loaded.
  if (check.ok && !HoldsEndRecord(text)) {
    check.warnings.push_back(std::string("ROM file ") + path +
                             " has no end record (S7, S8 or S9); it may be cut short");
  }
}

// The formats read into records of their own: the reader's records, then
// the same counts and, on the flat path, the flat window's rule.
void CheckOtherFormat(std::string_view text, const RomInput& input, RomCheck& check) {
  RomImage& image = check.image;
  image.placesAreOffsets = check.format != RomFormat::kIntelHex;
  detail::ReadOutcome read;
  switch (check.format) {
    case RomFormat::kIntelHex:
      read = detail::ReadIntelHex(text, image);
      break;
    case RomFormat::kBinary:
      if (!input.base) {
        check.error = {0, "a binary ROM file needs --base ADDR"};
        return;
      }
      read = detail::ReadBinary(text, *input.base, image);
      break;
    default:
      read = detail::ReadElf(text, image);
      break;
  }
  // Programming counts one step a record, so the bar ends at its maximum.
  image.lines = static_cast<int>(image.records.size());
  if (!read.ok) {
    check.error = read.error;
    return;
  }
  check.endLine = read.endLine;
  std::uint32_t flatEnd = 0;
  for (const RomRecord& r : image.records) {
    if (image.romPath == RomPath::kFlat) {
      if (!detail::InFlatWindow(r.address, r.length)) {
        check.error = ErrorAtRecord(image, r, detail::OutsideFlatWindow(r.address, r.length));
        return;
      }
      flatEnd = std::max(flatEnd, r.address + r.length - 1u);
    }
    AddRecord(check, r.address, r.length);  // the readers refused data past 0xFFFFFFFF
  }
  if (flatEnd != 0) check.flatBlocks = ((flatEnd - kFlatBase) >> 7) + 1;
  check.ok = true;
}

}  // namespace

RomCheck CheckRomFile(const char* path, RomPath romPath) {
  return CheckRomFile(path, romPath, RomInput{RomFormat::kSRecords, std::nullopt});
}

RomCheck CheckRomFile(const char* path, RomPath romPath, const RomInput& input) {
  RomCheck check;
  check.image.romPath = romPath;
  if (path == nullptr) {
    check.error = {0, "no ROM file named"};
    return check;
  }
  check.image.path = path;
  // Read once: the records checked here are the ones programmed, whatever
  // happens to the file afterwards.
  std::string text;
  if (!detail::ReadWholeFile(path, kMaxRomFileBytes, text, &check.error.reason)) return check;
  check.format = input.format == RomFormat::kAuto ? RecogniseRomFormat(text) : input.format;
  if (input.base && check.format != RomFormat::kBinary) {
    check.error = {0, "--base applies only to a binary ROM file"};
    return check;
  }
  if (check.format == RomFormat::kSRecords) {
    CheckSRecords(text, path, check);
  } else {
    CheckOtherFormat(text, input, check);
  }
  // A file that programs nothing (an empty file, text that holds no record,
  // a header alone) is refused: erasing a board for it would leave it blank.
  if (check.ok && check.dataBytes == 0) {
    check.ok = false;
    check.error = {0, std::string(path) + " holds no data records"};
    check.warnings.clear();  // the refusal says all
  }
  return check;
}

std::string FormatRomCheckError(const RomCheck& check) { return check.error.Text(); }

std::string FormatRomCheckSummary(const RomCheck& check) {
  std::string out;
  if (check.format != RomFormat::kSRecords) out = std::string("read as ") + RomFormatName(check.format) + "\n";
  out += std::to_string(check.records) + " data records\n";
  char buf[96];
  for (const RomRange& r : check.ranges) {
    std::snprintf(buf, sizeof buf, "0x%08X..0x%08X  %llu bytes\n", r.first, r.last,
                  static_cast<unsigned long long>(std::uint64_t{r.last} - r.first + 1));
    out += buf;
  }
  if (check.endLine > 0) {
    out += "records end at line " + std::to_string(check.endLine) + "\n";
  } else if (!check.image.placesAreOffsets) {
    out += "records end with the file\n";
  }
  if (check.flatBlocks > 0) out += std::to_string(check.flatBlocks) + " blocks of 128 bytes\n";
  out += std::to_string(check.dataBytes) + " data bytes\n";
  return out;
}

}  // namespace vadra
