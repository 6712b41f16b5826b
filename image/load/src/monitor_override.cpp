#include "vadra/image/monitor_override.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "vadra/image/monitor_images.h"
#include "vadra/image/record_reader.h"
#include "vadra/image/rom_check.h"

namespace vadra {
namespace {

// Any kind but 8: a monitor file is read record by record, as a ROM file of
// the record path is.
constexpr int kRecordPathKind = 9;
constexpr int kMaxS3Data = 255 - 5;

void PutHex(std::string& text, uint8_t b) {
  static const char digits[] = "0123456789ABCDEF";
  text += digits[b >> 4];
  text += digits[b & 15];
}

// One S3 record in the carried form: upper-case hex, valid checksum.
void PutS3(std::string& text, uint32_t address, const uint8_t* data, int length) {
  const uint8_t count = uint8_t(length + 5);
  unsigned sum = count;
  text += "S3";
  PutHex(text, count);
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint8_t b = uint8_t(address >> shift);
    sum += b;
    PutHex(text, b);
  }
  for (int i = 0; i < length; ++i) {
    sum += data[i];
    PutHex(text, data[i]);
  }
  PutHex(text, uint8_t(~sum));
}

bool InsideLoadRanges(const RomRange& r, const MonitorImageInfo& image) {
  // Ranges of an image that follow on from each other count as one.
  uint32_t first = r.first;
  bool advanced = true;
  while (advanced) {
    advanced = false;
    for (const LoadRange& l : image.loadRanges) {
      if (first >= l.first && first <= l.last) {
        if (r.last <= l.last) return true;
        first = l.last + 1;
        advanced = true;
      }
    }
  }
  return false;
}

}  // namespace

bool LoadMonitorOverride(const char* path, int kind, std::string& reason) {
  const std::string name = path ? path : "";
  const RomCheck check = CheckRomFile(path, kRecordPathKind);
  if (!check.ok) {
    reason = name + ": " + FormatRomCheckError(check);
    return false;
  }
  if (check.records == 0 || check.dataBytes == 0) {
    reason = name + ": no data records";
    return false;
  }
  const MonitorImageInfo& image = MonitorImageFor(kind);
  for (const RomRange& r : check.ranges) {
    if (!InsideLoadRanges(r, image)) {
      char where[64];
      std::snprintf(where, sizeof where, "data at 0x%X..0x%X", unsigned(r.first), unsigned(r.last));
      reason = name + ": " + where + " lies outside the monitor RAM of target kind " +
               std::to_string(kind);
      return false;
    }
  }

  // The carried form: every data record as S3 (the walker reads no other
  // data type), back to back, then the end record.
  std::string text;
  SXFILE_T reader(path);
  uint8_t data[kMaxRecordData];
  uint32_t address = 0;
  int length = 0;
  while (reader.ReadRecord(address, length, data) == 0) {
    // An S3 record holds at most 250 data bytes; an S1 record up to 252.
    for (int done = 0; done < length || length == 0; done += kMaxS3Data) {
      const int n = std::min(length - done, kMaxS3Data);
      PutS3(text, address + uint32_t(done), data + done, n);
      if (length == 0) break;
    }
  }
  if (reader.StopKind() == RecordStop::kError) {
    reason = name + ": " + reader.StopError().Text();
    return false;
  }
  text += "S70500000000FA";
  SetMonitorImageOverride(std::move(text));
  return true;
}

bool LoadMonitorOverrideFromEnv(int kind, std::string& reason) {
  const char* path = std::getenv(kMonitorEnvVar);
  if (!path || !*path) return true;
  return LoadMonitorOverride(path, kind, reason);
}

}  // namespace vadra
