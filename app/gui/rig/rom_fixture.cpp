/*
 * Writes a ROM file with predictable contents and supplies a scratch directory to run in.
 * WriteRomFile builds the whole text in memory from Record lines and takes the data bytes from
 * FixtureByte, so a caller can work out the byte at an offset without parsing the file.
 */
#include "rom_fixture.h"

#include <QFile>

namespace vadra::rig {

namespace {

QByteArray Record(char type, const std::vector<uint8_t>& body) {
  // Count, then the body (address and data), then the one's complement of
  // the sum of count and body.
  const auto count = static_cast<uint8_t>(body.size() + 1);
  unsigned sum = count;
  QByteArray line = QByteArray("S") + type + QByteArray::number(count, 16).rightJustified(2, '0');
  for (uint8_t b : body) {
    sum += b;
    line += QByteArray::number(b, 16).rightJustified(2, '0');
  }
  line += QByteArray::number(static_cast<uint8_t>(~sum & 0xFF), 16).rightJustified(2, '0');
  return line.toUpper() + "\n";
}

void PutAddress(std::vector<uint8_t>& body, uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<uint8_t>(address >> shift));
}

}  // namespace

// Offset 0 gives 0x31 and offset 1 gives 0x38; since 7 is odd, 256 consecutive offsets give 256
// different values before the pattern repeats.
uint8_t FixtureByte(uint32_t offset) { return static_cast<uint8_t>((offset * 7 + 0x31) & 0xFF); }

bool WriteRomFile(const QString& path, uint32_t base, int records) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray text = Record('0', {0x00, 0x00, 'v', 'a', 'd', 'r', 'a'});
  for (int r = 0; r < records; ++r) {
    const uint32_t offset = static_cast<uint32_t>(r) * 32;
    std::vector<uint8_t> body;
    PutAddress(body, base + offset);
    // Four address bytes and 32 data bytes make a body of 36, so the count field is 37, written as
    // 25 in hex.
    for (uint32_t i = 0; i < 32; ++i) body.push_back(FixtureByte(offset + i));
    text += Record('3', body);
  }
  std::vector<uint8_t> end;
  PutAddress(end, base);
  text += Record('7', end);
  return file.write(text) == text.size();
}

ScratchDir::ScratchDir() : previous_(QDir::currentPath()) {
  ok_ = dir_.isValid() && QDir::setCurrent(dir_.path());
}

// This body runs before dir_ is destroyed, so the process has left the scratch directory by the
// time QTemporaryDir removes it.
ScratchDir::~ScratchDir() { QDir::setCurrent(previous_); }

}  // namespace vadra::rig
