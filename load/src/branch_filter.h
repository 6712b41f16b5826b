#pragma once
// The branch filter of fast mode's form 3. 68000 code calls and jumps by
// displacements from the instruction, so one routine called from many places
// shows as many different words; written as the absolute target they repeat,
// and the block code finds them. The stage undoes it on the decoded block.
//
// The block is scanned word by word from its start: at a BSR.W (0x6100),
// JSR d16(PC) (0x4EBA) or JMP d16(PC) (0x4EFA) whose displacement word lies
// in the block, that word becomes (its address + displacement) mod 2^16; at
// a BSR.L (0x61FF) whose long lies in the block, the long becomes the target
// address; the scan goes on after the displacement. The opcode words are
// never changed, so the filter and its inverse make the same choices.
#include <cstdint>
#include <span>

namespace vadra {

// Filters `block`, which lands at `address` (even), in place.
void FilterBranches(std::span<uint8_t> block, uint32_t address);

// Undoes FilterBranches.
void UnfilterBranches(std::span<uint8_t> block, uint32_t address);

}  // namespace vadra
