#pragma once
// A board of one kind on the test port, with the handshakes written out.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fake_port.h"
#include "vadra/sim/board.h"

namespace vadra::sim::test {

inline const std::vector<uint8_t> kPing = Hex("05 0A 14 28");
inline const std::vector<uint8_t> kAck = {0x06};
inline const std::vector<uint8_t> kNak = {0x15};
inline const std::vector<uint8_t> kStars = {0x2A, 0x2A};

inline std::string MonitorImageFile(int kind) {
  const char* name = kind == 9 ? "kind9" : kind == 10 ? "kind10" : kind == 5 ? "kind5"
                   : kind == 1 ? "kind1" : kind == 8 ? "kind8" : "default";
  std::ifstream in(std::string(VADRA_MONITOR_DIR) + "/" + name + ".srec");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Rig {
  explicit Rig(BoardOptions o, bool lenient = false) : port(lenient), board(port, o) { board.Start(); }
  explicit Rig(int kind) : Rig(Options(kind)) {}
  static BoardOptions Options(int kind) {
    BoardOptions o;
    o.kind = kind;
    return o;
  }

  // Sends bytes as the loader would and returns what the board answered.
  std::vector<uint8_t> Exchange(const std::vector<uint8_t>& bytes, const UartFormat& f) {
    port.Push(bytes, f);
    port.WaitIdle();
    return port.TakeValues();
  }

  // The wake-up of each kind as its loader does it, ending with the board's
  // boot firmware listening.
  std::vector<uint8_t> Wake() {
    const int kind = board.State().kind;
    if (kind == 10) return Exchange(kPing, k38400N);
    if (kind == 9) {
      Exchange(Hex("10 1E 4D 10 03  1E 4D 10 03 00  4D 10 03 00 00"), k9600O);
      return Exchange(kPing, k9600N);
    }
    if (kind == 5) Exchange(Hex("10 3F 8C 10 03"), k9600N);
    port.PushBreak();
    Exchange(Hex("10 27 10 03"), k9600N);
    return Exchange(Hex("10 1E 54 10 03"), k9600N);
  }

  UartFormat BootLine() const { return board.State().kind == 10 ? k38400N : k9600N; }

  FakePort port;
  Board board;
};

}  // namespace vadra::sim::test
