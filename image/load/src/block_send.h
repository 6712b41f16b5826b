#pragma once
// One block of the transfer buffer to the target, sent again as it was when
// the target refused it or stayed silent: the same bytes to the same address
// again are harmless to RAM and to a flash word that already holds them.
#include <cstdint>
#include <string>

#include "vadra/target/target_session.h"

namespace vadra {

enum class BlockSent { kTaken, kRefused, kUnanswered, kStopped };

// `length` bytes of the transfer buffer to `address` with `command`: a block
// refused (NAK) is sent up to 1 + session.choice.retries times; so is a
// silent one (each time with the frame layer's five sendings) as long as the
// monitor answers a ping in between. Every further sending counts in
// session.resends.
BlockSent SendBlock(TargetSession& session, uint32_t address, uint32_t length, uint8_t command);

// "refused (NAK) 4 times", "no answer", "stopped".
std::string BlockSentText(BlockSent sent, const TargetSession& session);

}  // namespace vadra
