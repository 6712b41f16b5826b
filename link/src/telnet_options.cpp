/*
 * Tracks every Telnet option twice, once for this end and once for the peer, and works out the
 * bytes to send. Offer moves wanted options to kWantYes; Receive picks the side and Request moves
 * it on to kYes or back to kNo. Neither sends anything: the caller must transmit the returned or
 * appended bytes.
 */
#include "telnet_options.h"

namespace vadra::telnet {

OptionTable::OptionTable(std::initializer_list<uint8_t> ours, std::initializer_list<uint8_t> theirs) {
  for (uint8_t o : ours) ours_[o].wanted = true;
  for (uint8_t o : theirs) theirs_[o].wanted = true;
}

Bytes OptionTable::Offer() {
  Bytes out;
  for (int o = 0; o < 256; ++o) {
    // An option that is on or awaiting an answer is skipped, but a refused one is back at kNo and
    // is asked for again.
    if (ours_[o].wanted && ours_[o].state == State::kNo) {
      ours_[o].state = State::kWantYes;
      const Bytes b = Negotiation(kWill, static_cast<uint8_t>(o));
      out.insert(out.end(), b.begin(), b.end());
    }
    if (theirs_[o].wanted && theirs_[o].state == State::kNo) {
      theirs_[o].state = State::kWantYes;
      const Bytes b = Negotiation(kDo, static_cast<uint8_t>(o));
      out.insert(out.end(), b.begin(), b.end());
    }
  }
  return out;
}

void OptionTable::Request(Side& side, bool on, uint8_t accept, uint8_t reject, uint8_t option,
                          Bytes& answer) {
  const auto say = [&](uint8_t verb) {
    const Bytes b = Negotiation(verb, option);
    answer.insert(answer.end(), b.begin(), b.end());
  };
  if (on) {
    switch (side.state) {
      case State::kNo:
        // The peer asked first: a wanted option 0 goes straight to on, and its DO is answered with
        // WILL, 255 251 0.
        if (side.wanted) {
          side.state = State::kYes;
          side.refused = false;
          say(accept);
        } else {
          say(reject);
        }
        return;
      case State::kWantYes:  // the answer to our own request
        side.state = State::kYes;
        side.refused = false;
        return;
      case State::kYes:
        return;
    }
  }
  switch (side.state) {
    case State::kNo:
      if (side.wanted) side.refused = true;
      return;
    case State::kWantYes:  // our request refused
      side.state = State::kNo;
      side.refused = true;
      return;
    case State::kYes:  // turned off by the peer; we confirm
      side.state = State::kNo;
      side.refused = true;
      say(reject);
      return;
  }
}

void OptionTable::Receive(uint8_t verb, uint8_t option, Bytes& answer) {
  switch (verb) {
    // DO and DONT speak of our side, WILL and WONT of the peer's.
    case kDo:
    case kDont:
      Request(ours_[option], verb == kDo, kWill, kWont, option, answer);
      return;
    case kWill:
    case kWont:
      Request(theirs_[option], verb == kWill, kDo, kDont, option, answer);
      return;
    default:
      return;
  }
}

}  // namespace vadra::telnet
