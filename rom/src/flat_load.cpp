#include "flat_load.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "vadra/rom/flat_image.h"
#include "vadra/rom/record_reader.h"

namespace vadra::detail {

namespace {

bool Refuse(DecodeError* why, int line, std::string what) {
  if (why) {
    why->line = line;
    why->reason = std::move(what);
  }
  return false;
}

std::string HexAddr(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%06llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

bool InFlatWindow(std::uint32_t address, std::uint64_t length) {
  if (length == 0) return true;
  const std::uint64_t last = std::uint64_t{address} + length - 1;
  return address >= kFlatBase && last < std::uint64_t{kFlatBase} + kFlatSize;
}

std::string OutsideFlatWindow(std::uint32_t address, std::uint64_t length) {
  const std::uint64_t last = std::uint64_t{address} + length - 1;
  return "data at " + HexAddr(address) + ".." + HexAddr(last) + " outside " + HexAddr(kFlatBase) + ".." +
         HexAddr(kFlatBase + kFlatSize - 1);
}

bool FlatReader::Open(const char* path, DecodeError* why) {
  std::string reason = "no ROM file named";
  if (path != nullptr && source_.Open(path, &reason)) return true;
  return Refuse(why, 0, reason);
}

bool FlatReader::ReadInto(std::uint8_t* image, std::uint32_t& end, int& endLine, DecodeError* why,
                          const RecordSeen& seen, const RecordStored& stored) {
  using Got = LineSource::Got;
  endLine = 0;
  endType_ = '\0';
  std::string_view line;
  std::uint8_t data[kMaxRecordData];
  for (;;) {
    const Got got = source_.Next(line, kFlatLineLimit);
    const int n = source_.LineNumber();
    if (got == Got::kEnd) return true;
    if (got == Got::kError) return Refuse(why, n, source_.ErrorText());
    if (got == Got::kTooLong) {
      return Refuse(why, n, "longer than " + std::to_string(kFlatLineLimit) + " characters");
    }
    if (line.empty() || line[0] != 'S') {
      return Refuse(why, n, line.empty() ? "empty line" : "line does not begin with S");
    }
    if (line.size() >= 2 && line[1] == '0') continue;
    if (line.size() < 2 || line[1] != '3') {
      endLine = n;
      if (line.size() >= 2) endType_ = line[1];
      return true;
    }

    // The record reader's decoding: a line it refuses (a checksum mismatch
    // among them) is refused here with the same reason.
    std::uint32_t address = 0;
    int length = 0;
    std::string reason;
    if (DecodeRecordLine(line, address, length, data, &reason) != 0) return Refuse(why, n, std::move(reason));
    if (seen) seen(address, length);
    if (length == 0) {
      if (stored) stored(address, nullptr, 0, n);
      continue;
    }
    if (!InFlatWindow(address, static_cast<std::uint64_t>(length))) {
      return Refuse(why, n, OutsideFlatWindow(address, static_cast<std::uint64_t>(length)));
    }
    std::uint8_t* out = image + (address - kFlatBase);
    std::memcpy(out, data, static_cast<std::size_t>(length));
    const std::uint32_t last = address + static_cast<std::uint32_t>(length) - 1u;
    if (last > end) end = last;
    if (stored) stored(address, out, length, n);
  }
}

}  // namespace vadra::detail
