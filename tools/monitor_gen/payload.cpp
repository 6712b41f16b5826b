// The stand-in payload: the bytes of the kind 9 and 10 images, whose monitors
// are not built here, and of a 68000-family layout generated without a
// monitor build (tests of the layouts themselves). It is deterministic and
// depends only on the layout:
//
// 68000-family images:
//   at the run address, the entry routine
//     46FC 2700           move.w  #$2700,sr
//     2E7C ssss ssss      movea.l #stack,sp
//     41F9 vvvv vvvv      lea     vectors,a0
//     4E7B 8801           movec   a0,vbr
//     60FE                bra.s   *            ; no command loop yet
//   followed by the common exception handler
//     60FE                bra.s   *
//   and the 1 KB vector table at `vectors`: entry 0 the initial stack,
//   entry 1 the run address, every other entry the handler, big-endian longs.
// Every other byte, in every image, is the top byte of address * 2654435761
// (Knuth's multiplicative hash), so that each address holds a byte of its own
// and a block written to the wrong place shows.
#include "image_text.h"

#include <array>

namespace vadra::tools {
namespace {

// The entry routine, bra.s * included; the handler follows it.
constexpr uint32_t kEntryLength = 22;

std::array<uint8_t, kEntryLength> EntryCode(const MonitorLayout& l) {
  std::array<uint8_t, kEntryLength> code{0x46, 0xFC, 0x27, 0x00,  // move.w #$2700,sr
                                         0x2E, 0x7C, 0, 0, 0, 0,  // movea.l #stack,sp
                                         0x41, 0xF9, 0, 0, 0, 0,  // lea vectors,a0
                                         0x4E, 0x7B, 0x88, 0x01,  // movec a0,vbr
                                         0x60, 0xFE};             // bra.s *
  for (int i = 0; i < 4; ++i) {
    code[6 + i] = uint8_t(l.stack >> (24 - 8 * i));
    code[12 + i] = uint8_t(l.vectors >> (24 - 8 * i));
  }
  return code;
}

}  // namespace

uint8_t PayloadByte(const MonitorLayout& l, uint32_t a) {
  if (l.family == MonitorLayout::Family::M68k) {
    const uint32_t handler = l.runAddress + kEntryLength;
    if (a - l.vectors < 1024u) {
      const uint32_t entry = (a - l.vectors) / 4;
      const uint32_t value = entry == 0 ? l.stack : entry == 1 ? l.runAddress : handler;
      return uint8_t(value >> (8 * (3 - (a - l.vectors) % 4)));
    }
    if (a - l.runAddress < kEntryLength) return EntryCode(l)[a - l.runAddress];
    if (a - handler < 2u) return a == handler ? 0x60 : 0xFE;
  }
  return uint8_t((a * 2654435761u) >> 24);
}

}  // namespace vadra::tools
