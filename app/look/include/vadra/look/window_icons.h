#pragma once
// The two window icons, 32 by 32 in the 16 colours of the classic palette,
// as drawing steps any toolkit can carry out, so that no image file has to
// travel with the program and both front ends show the same pictures.
#include <cstdint>
#include <optional>
#include <vector>

namespace vadra::icons {

inline constexpr int kSize = 32;

// The classic 4-bit palette, in its order.
enum class Colour : uint8_t {
  kBlack, kMaroon, kGreen, kOlive, kNavy, kPurple, kTeal, kSilver,
  kGray, kRed, kLime, kYellow, kBlue, kFuchsia, kAqua, kWhite,
};
inline constexpr uint32_t kPalette[16] = {  // 0xRRGGBB
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

struct Point {
  int x, y;
};

// One step, with hard edges only.
struct Step {
  enum class Kind : uint8_t {
    kFill,     // the width by height pixels from (x, y)
    kPolygon,  // the points' polygon filled, outlined one pixel wide in `pen` when it has one
  };
  Kind kind = Kind::kFill;
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<Point> points;
  Colour fill = Colour::kBlack;
  std::optional<Colour> pen;
};

const std::vector<Step>& PortWindowIcon();    // a 9-pin serial plug
const std::vector<Step>& LoaderWindowIcon();  // a flash chip with a download arrow

}  // namespace vadra::icons
