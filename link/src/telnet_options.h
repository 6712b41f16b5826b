#pragma once
// Which Telnet options are on, each way, and the answers a peer's requests
// need. The answer rules keep two ends from negotiating in a loop: a request
// that asks for the state an option already has (or is asked for) gets no
// answer.
#include <array>
#include <cstdint>
#include <initializer_list>

#include "telnet_codec.h"

namespace vadra::telnet {

class OptionTable {
 public:
  // `ours`: options this end is willing to perform (WILL); `theirs`: options
  // it wants the peer to perform (DO). Anything else is refused.
  OptionTable(std::initializer_list<uint8_t> ours, std::initializer_list<uint8_t> theirs);

  // The requests this end opens with: WILL for each of ours, DO for each of theirs.
  Bytes Offer();
  // Takes the peer's negotiation (verb, option) and appends any answer.
  void Receive(uint8_t verb, uint8_t option, Bytes& answer);

  bool OursOn(uint8_t option) const { return ours_[option].state == State::kYes; }
  bool TheirsOn(uint8_t option) const { return theirs_[option].state == State::kYes; }
  // The peer said WONT/DONT to an option we asked for, or never agreed.
  bool OursRefused(uint8_t option) const { return ours_[option].refused; }

 private:
  enum class State : uint8_t { kNo, kWantYes, kYes };
  struct Side {
    bool wanted = false;
    bool refused = false;
    State state = State::kNo;
  };
  // The peer asks for one side of an option on or off; `accept`/`reject` are
  // our answers (WILL/WONT for ours, DO/DONT for theirs).
  static void Request(Side& side, bool on, uint8_t accept, uint8_t reject, uint8_t option, Bytes& answer);

  std::array<Side, 256> ours_{};
  std::array<Side, 256> theirs_{};
};

}  // namespace vadra::telnet
