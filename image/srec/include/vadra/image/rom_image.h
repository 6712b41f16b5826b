#pragma once
// A ROM file read once into memory: its data records with their addresses,
// lengths and source lines, and what the progress bar counts. The check, the
// progress maximum and programming all work from it, so the file is never
// read a second time and cannot change between the check and the erase.
#include <cstdint>
#include <string>
#include <vector>

#include "vadra/kinds/target_kinds.h"

namespace vadra {

struct RomRecord {
  std::uint32_t address = 0;
  std::uint32_t offset = 0;  // of its data in RomImage::bytes
  std::uint16_t length = 0;  // 0..kMaxRecordData
  int line = 0;              // 1-based source line
};

struct RomImage {
  std::string path;
  RomPath romPath = RomPath::kRecords;
  std::vector<RomRecord> records;  // data records in file order, length-0 ones included
  std::vector<std::uint8_t> bytes; // their data back to back
  // Lines of the file as CountRomLines counts them: the record path's
  // progress maximum.
  int lines = 0;

  const std::uint8_t* Data(const RomRecord& r) const { return bytes.data() + r.offset; }
};

}  // namespace vadra
