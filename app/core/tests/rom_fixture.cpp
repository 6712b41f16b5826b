/*
 * Builds Motorola S-record text for tests, as whole files or as one line. Both file writers share
 * a helper that puts out a header, data records with four-byte addresses and an end record. The
 * data bytes depend on the address alone, so a test can work out again what any flash address
 * should hold.
 */
#include "rom_fixture.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace vadra::testing {

namespace {

std::string Record(char type, const std::vector<uint8_t>& body, bool spoil) {
  // body: address bytes then data; count covers them and the checksum.
  unsigned sum = static_cast<unsigned>(body.size() + 1);
  std::string line = "S";
  line += type;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(body.size() + 1));
  line += hex;
  for (uint8_t b : body) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
    sum += b;
  }
  // For the end record the sum is 5, so the checksum is FA and the line reads S70500000000FA.
  // Spoiling XORs in a nonzero value, so the result always differs.
  uint8_t check = static_cast<uint8_t>(~sum);
  if (spoil) check ^= 0x5A;
  std::snprintf(hex, sizeof hex, "%02X", check);
  return line + hex;
}

std::string Write(const std::string& path, uint32_t address, uint32_t size, int recordBytes,
                  int spoilRecord) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << Record('0', {0x00, 0x00, 'r', 'o', 'm'}, false) << "\n";
  int n = 0;
  // recordBytes must lie in 1 to 250: zero would never advance, and above 250 the count no longer
  // fits two hex digits.
  for (uint32_t a = address; a < address + size; a += static_cast<uint32_t>(recordBytes)) {
    std::vector<uint8_t> body = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
                                 static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
    for (int i = 0; i < recordBytes && a + static_cast<uint32_t>(i) < address + size; ++i) {
      body.push_back(RomByte(a + static_cast<uint32_t>(i)));
    }
    out << Record('3', body, ++n == spoilRecord) << "\n";
  }
  out << Record('7', {0x00, 0x00, 0x00, 0x00}, false) << "\n";
  return path;
}

}  // namespace

std::string RecordLine(int type, uint32_t address, const std::vector<uint8_t>& data, int countDelta) {
  const int width = type + 1;
  std::vector<uint8_t> body;
  for (int i = width - 1; i >= 0; --i) body.push_back(static_cast<uint8_t>(address >> (8 * i)));
  body.insert(body.end(), data.begin(), data.end());
  const int count = static_cast<int>(body.size()) + 1 + countDelta;
  // The checksum covers the misstated count, so only the length is wrong. Type 1, address 0x1234,
  // data AB and a delta of 1 give S1051234AB09.
  unsigned sum = static_cast<unsigned>(count);
  for (uint8_t b : body) sum += b;
  char text[8];
  std::snprintf(text, sizeof text, "S%d%02X", type, count);
  std::string line = text;
  for (uint8_t b : body) {
    std::snprintf(text, sizeof text, "%02X", b);
    line += text;
  }
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(~sum & 0xFF));
  return line + text;
}

// The low byte of address * 7 repeats every 256 addresses; mixing in the next address byte makes
// neighbouring pages differ: 0x000 gives 03, 0x100 gives 02.
uint8_t RomByte(uint32_t address) {
  // Never 0xFF, the erased value, so every byte shows in the flash.
  const auto b = static_cast<uint8_t>((address * 7u + 3u) ^ (address >> 8));
  return b == 0xFF ? 0x5A : b;
}

std::string WriteRomFile(const std::string& path, uint32_t address, uint32_t size,
                         int recordBytes) {
  return Write(path, address, size, recordBytes, 0);
}

std::string WriteFaultyRomFile(const std::string& path, uint32_t address, uint32_t size,
                               int record) {
  return Write(path, address, size, 32, record);
}

}  // namespace vadra::testing
