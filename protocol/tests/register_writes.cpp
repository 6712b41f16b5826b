/*
 * Rebuilds a list of register writes from the frames a link sent, and builds the list a test
 * compares it with. Decoding is one pass that remembers the previous frame, to drop resends, and
 * at most one stub waiting for its run frame. Direct writes are emitted at once, a stub's write
 * when the run frame arrives. The expected list starts from one table, which is then edited for
 * the kinds that differ.
 */
#include "register_writes.h"

#include <iomanip>

namespace vadra::testing {

std::ostream& operator<<(std::ostream& os, const RegisterWrite& w) {
  return os << std::hex << "0x" << w.address << " w" << std::dec << w.width << " := 0x" << std::hex
            << w.value << std::dec;
}

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

std::vector<RegisterWrite> DecodeRegisterWrites(const std::vector<Bytes>& writes) {
  std::vector<RegisterWrite> out;
  const Bytes* last = nullptr;
  const Bytes* pendingStub = nullptr;
  for (const Bytes& f : writes) {
    // Only the directly preceding frame is compared, so two equal writes in a row count as one,
    // while A, B, A gives A twice. Skipping before pendingStub is touched keeps a resent stub
    // waiting for its run frame.
    if (last != nullptr && f == *last) continue;  // a resend
    last = &f;
    if (IsFrame(f, 0x82) && pendingStub != nullptr) {
      const Bytes& s = *pendingStub;
      const uint32_t stubAt = Be32(&s[4]);
      // The stub's first two bytes hold the value to store, so a stub placed at 0x1000 must be run
      // at 0x1002.
      if (Be32(&f[4]) == stubAt + 2 && Be16(&s[10]) == 0x207C && Be16(&s[16]) == 0x227C &&
          Be32(&s[18]) == stubAt && Be16(&s[22]) == 0x3091 && Be16(&s[24]) == 0x4E75) {
        out.push_back({Be32(&s[12]), 16, Be16(&s[8])});
      }
      pendingStub = nullptr;
      continue;
    }
    pendingStub = nullptr;
    if (!IsFrame(f, 0x81)) continue;
    // f[3] counts the four address bytes too: 5 gives n = 1, 8 gives n = 4. Lengths other than 1,
    // 4 and 18 yield nothing.
    const int n = f[3] - 4;
    if (n == 18) pendingStub = &f;
    else if (n == 1) out.push_back({Be32(&f[4]), 8, f[8]});
    else if (n == 4) out.push_back({Be32(&f[4]), 32, Be32(&f[8])});
  }
  return out;
}

std::vector<RegisterWrite> ExpectedRegisterWrites(int kind) {
  // Rows 1 to 37 for kinds 2, 3, 6 and 7.
  std::vector<RegisterWrite> rows = {
      {0xFFF004, 16, 0xA206}, {0xFFF000, 16, 0x6208}, {0xFFF021, 8, 0x44},
      {0xFFF006, 8, 0x48},    {0xFFF040, 32, 0x00001F7F}, {0xFFF044, 32, 0x00000013},
      {0xFFF048, 32, 0x0007FF7D}, {0xFFF04C, 32, 0x00400013},
      {0xFFF011, 8, 0xFF}, {0xFFF013, 8, 0x21}, {0xFFF015, 8, 0xFF}, {0xFFF019, 8, 0x4A},
      {0xFFF01B, 8, 0x4A}, {0xFFF01D, 8, 0x4A}, {0xFFF01F, 8, 0x20},
      {0x1E38, 16, 0x0A05}, {0x1E30, 16, 0x0382}, {0x1E32, 16, 0xEFFE}, {0x1E34, 16, 0x9C35},
      {0x1E36, 16, 0x00B6}, {0x1E38, 16, 0x0000},
      {0x1F00, 16, 0xF907}, {0x1F02, 16, 0xF301}, {0x1F04, 16, 0x00E0}, {0x1F06, 16, 0x0101},
      {0x1F08, 16, 0xF903}, {0x1F0A, 16, 0xF301}, {0x1F0C, 16, 0x0049}, {0x1F0E, 16, 0x0101},
      {0x1F30, 16, 0xF903}, {0x1F32, 16, 0xF201}, {0x1F34, 16, 0x0049}, {0x1F36, 16, 0x0041},
      {0x1F38, 16, 0xF907}, {0x1F3A, 16, 0xF381}, {0x1F3C, 16, 0x0040}, {0x1F3E, 16, 0x0141},
  };
  auto row = [&rows](int n) -> RegisterWrite& { return rows[n - 1]; };
  auto slot = [&rows](int firstRow, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    rows[firstRow - 1].value = a;
    rows[firstRow].value = b;
    rows[firstRow + 1].value = c;
    rows[firstRow + 2].value = d;
  };
  // Row numbers refer to the unedited table, so values are set before rows are erased, and the
  // insert at the front, which shifts every index, comes last. Kind 4 ends with 37 - 7 + 2 + 1 =
  // 33 rows.
  switch (kind) {
    case 1:
      row(18).value = 0x6440;
      row(19).value = 0xD415;
      row(20).value = 0x007A;
      rows.erase(rows.begin() + 16);  // row 17
      break;
    case 4:
      rows.erase(rows.begin() + 8, rows.begin() + 15);  // rows 9..15
      rows.insert(rows.begin() + 8, {{0xFFF050, 32, 0x000FFF71}, {0xFFF054, 32, 0x00490013}});
      rows.insert(rows.begin(), {0x1E0A, 16, 0x0C00});
      break;
    case 5:
      row(7).value = 0x000FFF7D;
      row(17).value = 0x0782;
      slot(26, 0xF903, 0xF301, 0x0050, 0x0101);
      slot(30, 0xF903, 0xF201, 0x0050, 0x0041);
      slot(34, 0xF90F, 0xF381, 0x0040, 0x0141);
      rows.erase(rows.begin() + 21, rows.begin() + 25);  // rows 22..25
      rows.insert(rows.begin(), {0x1E0A, 16, 0x0C00});
      break;
    case 8:
      row(7).value = 0x001FFF71;
      row(8).value = 0x00400011;
      row(17).value = 0x0E82;
      slot(26, 0xF903, 0xF301, 0x0060, 0x0101);
      slot(30, 0xF903, 0xF201, 0x0060, 0x0041);
      slot(34, 0xF91F, 0xF381, 0x0040, 0x0141);
      break;
    default:
      break;
  }
  return rows;
}

}  // namespace vadra::testing
