/*
 * Builds Telnet commands and takes them apart again with a state machine fed one byte at a time.
 * Feed keeps its state, the pending verb and the collected subnegotiation in the Decoder between
 * calls, so one Decoder must see one stream in order. Data and events go to separate outputs, so
 * their order relative to each other is not kept.
 */
#include "telnet_codec.h"

namespace vadra::telnet {

void AppendEscaped(Bytes& out, const uint8_t* data, size_t n) {
  out.reserve(out.size() + n);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(data[i]);
    if (data[i] == kIac) out.push_back(kIac);
  }
}

Bytes Negotiation(uint8_t verb, uint8_t option) { return {kIac, verb, option}; }

// Option 44 with payload 1, 255 gives 255 250 44 1 255 255 255 240.
Bytes Subnegotiation(uint8_t option, const Bytes& payload) {
  Bytes out{kIac, kSb};
  AppendEscaped(out, &option, 1);
  AppendEscaped(out, payload);
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

// Feed also comes here from an unclosed subnegotiation, so every case must set state_ itself.
void Decoder::AfterIac(uint8_t b, Bytes& data, std::vector<Event>& events) {
  switch (b) {
    case kIac:
      data.push_back(kIac);
      state_ = State::kData;
      return;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      verb_ = b;
      state_ = State::kVerb;
      return;
    case kSb:
      sub_.clear();
      subTooLong_ = false;
      state_ = State::kSub;
      return;
    default:
      // NOP, GA, BRK, a stray SE, ...: nothing a serial line carries.
      events.push_back(Event{Event::Kind::kCommand, b, 0, {}});
      state_ = State::kData;
      return;
  }
}

void Decoder::Feed(const uint8_t* in, size_t n, Bytes& data, std::vector<Event>& events) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    switch (state_) {
      case State::kData:
        if (b == kIac) state_ = State::kIac;
        else data.push_back(b);
        break;
      case State::kIac:
        AfterIac(b, data, events);
        break;
      case State::kVerb:
        events.push_back(Event{Event::Kind::kNegotiation, verb_, b, {}});
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) {
          state_ = State::kSubIac;
        } else if (sub_.size() < kMaxPayload) {
          sub_.push_back(b);
        } else {
          // Further bytes are swallowed, but the closing IAC SE is still looked for, so the stream
          // stays in step.
          subTooLong_ = true;
        }
        break;
      case State::kSubIac:
        if (b == kIac) {
          if (sub_.size() < kMaxPayload) sub_.push_back(kIac);
          else subTooLong_ = true;
          state_ = State::kSub;
        } else if (b == kSe) {
          // An empty subnegotiation has no option byte, and sub_[0] needs one.
          if (!sub_.empty() && !subTooLong_) {
            events.push_back(Event{Event::Kind::kSubnegotiation, 0, sub_[0], Bytes(sub_.begin() + 1, sub_.end())});
          }
          sub_.clear();
          state_ = State::kData;
        } else {
          // IAC and anything but SE or IAC inside a subnegotiation: the peer
          // never closed it. Drop it and take the byte as the command it is.
          sub_.clear();
          AfterIac(b, data, events);
        }
        break;
    }
  }
}

}  // namespace vadra::telnet
