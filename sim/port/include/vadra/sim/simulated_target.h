#pragma once
// A simulated target for the loader: a virtual line, a board of one kind on
// its far end, and a port driver factory onto the loader's end. While it
// lives, a session opening any port name with DriverFactory() reaches the
// board.
#include <memory>
#include <vector>

#include "vadra/sim/board.h"
#include "vadra/sim/line_port.h"
#include "vadra/sim/virtual_line.h"

namespace vadra::sim {

struct SimulatedTargetOptions {
  BoardOptions board;        // an empty monitorImage is filled with the loader's image of the kind
  bool pacing = false;       // bytes take their line time (benchmarks, the demo)
  LineFaults toBoard;        // line faults, per direction
  LineFaults toLoader;
  bool start = true;         // start the board at once (else call Start)
};

class SimulatedTarget {
 public:
  explicit SimulatedTarget(SimulatedTargetOptions options = {});
  ~SimulatedTarget();  // stops the board, then cuts the loader's drivers off the line
  SimulatedTarget(const SimulatedTarget&) = delete;
  SimulatedTarget& operator=(const SimulatedTarget&) = delete;

  void Start() { board_->Start(); }
  void Stop() { board_->Stop(); }

  VirtualLine& line() { return line_; }
  Board& board() { return *board_; }
  BoardState State() const { return board_->State(); }
  std::vector<LineEvent> Transcript() const { return line_.Transcript(); }
  bool PortOpen() const { return port_.PortOpen(); }
  PortDriverFactory DriverFactory() const { return port_.Factory(); }

 private:
  VirtualLine line_;
  LinePort port_;
  std::unique_ptr<Board> board_;
};

}  // namespace vadra::sim
