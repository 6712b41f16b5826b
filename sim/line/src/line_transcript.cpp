/*
 * Renders recorded line events as text for a trace. WriteTranscript puts the events in time order
 * and passes each to FormatLineEvent, which writes time, side and kind and then the details that
 * kind carries. Neither changes the events or keeps any state.
 */
#include "vadra/sim/line_transcript.h"

#include <algorithm>
#include <cstdio>

#include "vadra/sim/uart_wire.h"

namespace vadra::sim {
namespace {

// "board " is padded to the length of "loader" so the columns after it line up.
const char* SideName(LineSide side) { return side == LineSide::Loader ? "loader" : "board "; }

const char* KindName(LineEvent::Kind kind) {
  switch (kind) {
    case LineEvent::Kind::Sent: return "sent    ";
    case LineEvent::Kind::Received: return "received";
    case LineEvent::Kind::Format: return "format  ";
    case LineEvent::Kind::BreakOn: return "break on";
    case LineEvent::Kind::BreakOff: return "break off";
    case LineEvent::Kind::PurgeInput: return "purge input";
    case LineEvent::Kind::PurgeOutput: return "purge output";
  }
  return "?";
}

void AppendHex(std::string& s, uint8_t v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v);
  s += buf;
}

}  // namespace

std::string FormatLineEvent(const LineEvent& event) {
  char stamp[32];
  const long long us = event.at.count();
  // Integer division keeps the microseconds exact: 1104166 gives 1 and 104166, and the zero
  // padding turns 1000005 into 1.000005.
  std::snprintf(stamp, sizeof stamp, "%4lld.%06lld", us / 1000000, us % 1000000);
  std::string s = stamp;
  s += ' ';
  s += SideName(event.side);
  s += ' ';
  s += KindName(event.kind);
  switch (event.kind) {
    case LineEvent::Kind::Sent:
      // The space after the format and the one before each byte set the bytes off by two. With no
      // bytes, the trim at the end removes the leftover.
      s += ' ' + FormatText(event.format) + ' ';
      for (uint8_t b : event.bytes) {
        s += ' ';
        AppendHex(s, b);
      }
      if (event.lostInBreak) s += "  (lost: break held)";
      break;
    case LineEvent::Kind::Received:
      s += ' ' + FormatText(event.format) + ' ';
      // A send the receiver could make nothing of still has its entry, and this tells it from a
      // cut-off line.
      if (event.heard.empty()) s += " (nothing)";
      for (const HeardCharacter& h : event.heard) {
        s += ' ';
        // The value after any injected corruption; the one framed from the wire follows as "was".
        AppendHex(s, h.value);
        if (h.framingError) s += "(F)";
        if (h.parityError) s += "(P)";
        if (h.dropped) s += "(drop)";
        if (h.corrupted) {
          s += "(was ";
          AppendHex(s, h.original);
          s += ')';
        }
      }
      break;
    case LineEvent::Kind::Format:
      s += ' ' + FormatText(event.format);
      break;
    case LineEvent::Kind::PurgeInput:
    case LineEvent::Kind::PurgeOutput:
      s += ' ' + std::to_string(event.count);
      break;
    case LineEvent::Kind::BreakOn:
    case LineEvent::Kind::BreakOff:
      break;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void WriteTranscript(std::ostream& out, const std::vector<LineEvent>& events) {
  // Sorting pointers leaves the caller's vector in recorded order and copies no event.
  std::vector<const LineEvent*> order;
  order.reserve(events.size());
  for (const LineEvent& e : events) order.push_back(&e);
  // Stable, so events with the same microsecond keep the order in which they were recorded.
  std::stable_sort(order.begin(), order.end(), [](const LineEvent* a, const LineEvent* b) { return a->at < b->at; });
  for (const LineEvent* e : order) out << FormatLineEvent(*e) << '\n';
}

}  // namespace vadra::sim
