#include "vadra/load/monitor_override.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "vadra/monitors/monitor_images.h"
#include "vadra/rom/rom_check.h"
#include "vadra/kinds/target_kinds.h"

namespace vadra {
namespace {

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

std::shared_ptr<const std::string> LoadMonitorOverride(const char* path, int kind, std::string& reason) {
  const std::string name = path ? path : "";
  const TargetKindRow* row = FindTargetKind(kind);
  if (row == nullptr) {
    reason = name + ": no target kind " + std::to_string(kind);
    return nullptr;
  }
  // A monitor file is read record by record, as a ROM file of the record path is.
  const RomCheck check = CheckRomFile(path, RomPath::kRecords);
  if (!check.ok) {
    reason = name + ": " + FormatRomCheckError(check);
    return nullptr;
  }
  if (check.records == 0 || check.dataBytes == 0) {
    reason = name + ": no data records";
    return nullptr;
  }
  const MonitorImageInfo& image = *row->monitor;
  for (const RomRange& r : check.ranges) {
    if (!InsideLoadRanges(r, image)) {
      char where[64];
      std::snprintf(where, sizeof where, "data at 0x%X..0x%X", unsigned(r.first), unsigned(r.last));
      reason = name + ": " + where + " lies outside the monitor RAM of target kind " + std::to_string(kind);
      return nullptr;
    }
  }

  // The carried form: every data record as S3 (the walker reads no other
  // data type), back to back, then the end record.
  auto text = std::make_shared<std::string>();
  const RomImage& rom = check.image;
  for (const RomRecord& r : rom.records) {
    const uint8_t* data = rom.Data(r);
    const int length = r.length;
    // An S3 record holds at most 250 data bytes; an S1 record up to 252.
    for (int done = 0; done < length || length == 0; done += kMaxS3Data) {
      const int n = std::min(length - done, kMaxS3Data);
      PutS3(*text, r.address + uint32_t(done), data + done, n);
      if (length == 0) break;
    }
  }
  *text += "S70500000000FA";
  return text;
}

std::string MonitorOverridePathFromEnv() {
  const char* path = std::getenv(kMonitorEnvVar);
  return path ? path : "";
}

}  // namespace vadra
