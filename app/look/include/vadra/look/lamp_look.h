#pragma once
// What a stage lamp looks like, whichever toolkit paints it: a circle in a
// black one-pixel pen filling the control's square, green when its stage
// succeeded, red when its stage failed the last load, else white.
#include <algorithm>
#include <cstdint>

namespace vadra {

struct LampColour {
  uint8_t red, green, blue;
  bool operator==(const LampColour&) const = default;
};

inline constexpr LampColour kLampOn{0, 128, 0};       // green
inline constexpr LampColour kLampOff{255, 255, 255};  // white
inline constexpr LampColour kLampFailed{255, 0, 0};   // red
inline constexpr LampColour kLampPen{0, 0, 0};

// A failed stage shows red whatever its lamp would show otherwise.
inline constexpr LampColour LampColourFor(bool on, bool failed = false) {
  return failed ? kLampFailed : on ? kLampOn : kLampOff;
}

// The circle's diameter in a control of `width` by `height`, its pen inside
// the control's edge.
inline constexpr int LampDiameter(int width, int height) { return std::min(width, height) - 1; }

}  // namespace vadra
