#pragma once
// A ROM file read once into memory: its data records with their addresses,
// lengths and source lines, and what the progress bar counts. The check, the
// progress maximum and programming all work from it, so the file is never
// read a second time and cannot change between the check and the erase.
#include <cstdint>
#include <string>
#include <vector>

#include "vadra/rom/decode_error.h"
#include "vadra/kinds/target_kinds.h"

namespace vadra {

struct RomRecord {
  std::uint32_t address = 0;
  std::uint32_t offset = 0;  // of its data in RomImage::bytes
  std::uint16_t length = 0;  // 0..kMaxRecordData
  int line = 0;              // 1-based source line; binary and ELF: 1-based chunk number
  // Binary and ELF files: where its data lie in the file, for the errors
  // that name a place (those files have no lines).
  std::uint32_t fileOffset = 0;
};

struct RomImage {
  std::string path;
  RomPath romPath = RomPath::kRecords;
  // Data records in file order (an ELF file's by address), length-0 ones included.
  std::vector<RomRecord> records;
  std::vector<std::uint8_t> bytes; // their data back to back
  // Lines of the file as CountRomLines counts them: the record path's
  // progress maximum. Formats read into records of their own count those.
  int lines = 0;
  // Places in errors are file offsets (binary, ELF), not lines.
  bool placesAreOffsets = false;

  const std::uint8_t* Data(const RomRecord& r) const { return bytes.data() + r.offset; }
};

// An error at a record's place: its line ("line 12: ..."), or in a file read
// without lines its offset ("offset 0x1F40: ...").
DecodeError ErrorAtRecord(const RomImage& image, const RomRecord& record, const std::string& reason);

}  // namespace vadra
