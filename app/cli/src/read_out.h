#pragma once
// --read: the range given on the command line, and the file the bytes read
// go to (S-records, or the raw bytes for a name ending in ".bin").
#include <cstdint>
#include <string>
#include <vector>

namespace vadra::cli {

struct ReadRange {
  uint32_t address = 0;
  uint32_t length = 0;
};

// "ADDR:LEN", each hex with 0x or decimal; LEN from 1 to 0xFFFFFFFF and the
// range within 32-bit addresses. False with the reason.
bool ParseReadRange(const std::string& text, ReadRange& range, std::string& reason);

// An S0 header naming `header`, S3 records of 32 data bytes from `address`,
// an S7 end record.
std::string SRecordText(uint32_t address, const std::vector<uint8_t>& bytes, const std::string& header);

// Writes the bytes to `path` as SRecordText, or raw when it ends in ".bin".
bool WriteReadFile(const std::string& path, uint32_t address, const std::vector<uint8_t>& bytes,
                   std::string& reason);

}  // namespace vadra::cli
