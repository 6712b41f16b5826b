#pragma once
// One block of the transfer buffer to the target, sent again when the target
// refused it or stayed silent: the same bytes to the same addresses again are
// harmless to RAM and to a flash word that already holds them.
#include <cstdint>
#include <string>

#include "vadra/load/load_pass.h"

namespace vadra {

enum class BlockSent { kTaken, kRefused, kUnanswered, kStopped };

// `length` bytes of the transfer buffer to `address` with `command`. On a
// clean line (no loss in session.framePace) the block goes in the protocol's
// own frames; after a loss, in the pieces that carry the most at the loss
// seen, with short waits: our own monitor's (it NAKs a damaged frame), or
// those that give a board's own monitor time to give one up. The piece that
// was refused (NAK), or stayed silent after the frame layer's five sendings
// while the board is still there (StillThereAfterQuiet), is sent again with
// the rest of the block, up to 1 + session.options.retries rounds. Every
// further sending counts in session.resends.
BlockSent SendBlock(LoadPass& session, uint32_t address, uint32_t length, uint8_t command);

// After a frame or read went unanswered: a quiet in which the board gives up
// what it took of it, then whether it still answers. Where a ping is promised
// an answer (the boot firmware, our own monitor) one asks; a board's own
// running monitor never promised one, so it is not asked and its silence
// proves nothing: the caller's rounds alone bound the repeats.
bool StillThereAfterQuiet(LoadPass& session);

// "refused (NAK) 4 times", "no answer", "stopped".
std::string BlockSentText(BlockSent sent, const LoadPass& session);

}  // namespace vadra
