/*
 * Supplies the constant register values that rows of the kind table point at, as five ready-made
 * profiles. Windows, device words and slots are defined first, and each profile then picks one of
 * each. Pieces are shared, so changing a standard one changes several kinds at once.
 */
#include "vadra/kinds/register_profile.h"

namespace vadra {

//                                               0xFFF011      0xFFF013      0xFFF015      0xFFF017  0xFFF019      0xFFF01B      0xFFF01D      0xFFF01F
constexpr ByteRegisterEntry kByteRegisters[8] = {{0xFF, true}, {0x21, true}, {0xFF, true}, {},       {0x4A, true}, {0x4A, true}, {0x4A, true}, {0x20, true}};

namespace {

constexpr WindowEntry kNoWindow{};
// The flash window of kind 5 and 8 boards is larger than the others'.
constexpr WindowEntry kWindow1_512K{0x00400013, 0x0007FF7D, true};  // 0x400000..0x47FFFF
// The upper half of the second value follows the window's size: 0x000F goes with 0x100000 bytes.
// That size has to agree with flashSize in the kind's table row, here k1M for kind 5.
constexpr WindowEntry kWindow1_1M{0x00400013, 0x000FFF7D, true};    // 0x400000..0x4FFFFF
constexpr WindowEntry kWindow1_2M{0x00400011, 0x001FFF71, true};    // 0x400000..0x5FFFFF
constexpr WindowEntry kWindow2Kind4{0x00490013, 0x000FFF71, true};  // 0x490000..0x58FFFF

using DeviceWords = std::array<DeviceWordEntry, 4>;
//                               0x1E30          0x1E32          0x1E34          0x1E36
constexpr DeviceWords kWordsStd  {{{0x0382, true}, {0xEFFE, true}, {0x9C35, true}, {0x00B6, true}}};
constexpr DeviceWords kWordsK1   {{{},             {0x6440, true}, {0xD415, true}, {0x007A, true}}};
// Differs from the standard words only at 0x1E30, as does kWordsK8.
constexpr DeviceWords kWordsK5   {{{0x0782, true}, {0xEFFE, true}, {0x9C35, true}, {0x00B6, true}}};
constexpr DeviceWords kWordsK8   {{{0x0E82, true}, {0xEFFE, true}, {0x9C35, true}, {0x00B6, true}}};

using Slots = std::array<DeviceSlotEntry, 4>;
//                        slot 0 (entry 0)                  slot 1 (entry 3)                  slot 6 (entry 9)                  slot 7 (entry 10)
constexpr Slots kSlotsStd{{{0x00E00101, 0xF907F301, true}, {0x00490101, 0xF903F301, true}, {0x00490041, 0xF903F201, true}, {0x00400141, 0xF907F381, true}}};
// Slots 1 and 6 move up to 0x500000, the first address after this kind's 1 MB flash window;
// kSlotsK8 moves them to 0x600000 for the same reason.
constexpr Slots kSlotsK5 {{{},                              {0x00500101, 0xF903F301, true}, {0x00500041, 0xF903F201, true}, {0x00400141, 0xF90FF381, true}}};
constexpr Slots kSlotsK8 {{{0x00E00101, 0xF907F301, true}, {0x00600101, 0xF903F301, true}, {0x00600041, 0xF903F201, true}, {0x00400141, 0xF91FF381, true}}};

}  // namespace

namespace register_profiles {
//                              window 1        window 2       byte regs  device words  slots
constexpr RegisterProfile kKind1   {kWindow1_512K,  kNoWindow,     true,      kWordsK1,     kSlotsStd};
constexpr RegisterProfile kStandard{kWindow1_512K,  kNoWindow,     true,      kWordsStd,    kSlotsStd};
// The one profile with a second window, and the one that turns the byte registers off.
constexpr RegisterProfile kKind4   {kWindow1_512K,  kWindow2Kind4, false,     kWordsStd,    kSlotsStd};
constexpr RegisterProfile kKind5   {kWindow1_1M,    kNoWindow,     true,      kWordsK5,     kSlotsK5};
constexpr RegisterProfile kKind8   {kWindow1_2M,    kNoWindow,     true,      kWordsK8,     kSlotsK8};
}  // namespace register_profiles

}  // namespace vadra
