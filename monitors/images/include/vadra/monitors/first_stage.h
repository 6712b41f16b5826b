#pragma once
// The first stage: a small 68000 program the loader writes with the boot
// firmware's frames at 9600 and calls, which then takes our monitor at 57600
// in stream frames, proves it by a CRC-32 and enters it as the boot
// firmware's call would (docs/fast-mode.md, "The first stage"). One build per
// free-RAM address of our monitor, carried as the S-records of its build
// (monitors/images/first_*.srec, from monitors/source).
#include "vadra/monitors/fast_stage.h"

namespace vadra {

// Its bytes and CRC-32, in the form of the fast stage's image.
using FirstStageImage = FastStageImage;

// The first stage for a kind whose carried monitor is ours (1 to 8);
// nullptr otherwise. Decoded on first use; lives as long as the program.
const FirstStageImage* FirstStageFor(int kind);

}  // namespace vadra
