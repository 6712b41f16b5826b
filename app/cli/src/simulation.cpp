/*
 * Sets up a simulated board from the command line's choices and keeps it for the run. The choices
 * are translated once, at construction; after that the loader reaches the board through the driver
 * factory, and the summary reads the board's state back. The transcript is written when the object
 * is destroyed, so it must outlive the load it records.
 */
#include "simulation.h"

#include <algorithm>
#include <fstream>

#include "vadra/sim/simulated_target.h"

namespace vadra::cli {

namespace {

class InProcessBoard : public Simulation {
 public:
  InProcessBoard(const SimulatedBoardChoice& board, std::string transcript)
      : transcriptPath_(std::move(transcript)), target_(Options(board)) {}

  // The members are still alive in the destructor's body, so the target can give its transcript
  // here.
  ~InProcessBoard() override {
    if (transcriptPath_.empty()) return;
    std::ofstream out(transcriptPath_);
    sim::WriteTranscript(out, target_.Transcript());
  }

  PortDriverFactory DriverFactory() const override { return target_.DriverFactory(); }

  std::string Summary() const override {
    const sim::BoardState s = target_.State();
    const sim::Board::Region flash = sim::Board::FlashOf(s.kind);
    std::vector<uint8_t> bytes;
    // Stays 0 when the flash cannot be read back.
    size_t programmed = 0;
    if (target_.board().Peek(flash.first, flash.size, bytes)) {
      // Erased flash reads 0xFF, so programmed bytes are told by being different. A 4096-byte
      // image holding 96 bytes of 0xFF therefore counts as 4000.
      programmed = static_cast<size_t>(
          std::count_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0xFF; }));
    }
    return "simulated board (kind " + std::to_string(s.kind) + "): " + sim::PhaseName(s.phase) +
           ", " + std::to_string(s.framesHandled) + " frames, " + std::to_string(s.erases) + " chip erase(s), " +
           std::to_string(s.sectorErases) + " sector erase(s), " + std::to_string(programmed) +
           " flash bytes programmed, " +
           std::to_string(s.restarts) + " restart(s)";
  }

 private:
  // Static because it runs in the initializer list, before the target exists.
  static sim::SimulatedTargetOptions Options(const SimulatedBoardChoice& board) {
    sim::SimulatedTargetOptions o;
    o.board.kind = board.kind;
    // Without this choice the simulator's own default monitor model stands.
    if (board.executedMonitor) o.board.monitor = sim::MonitorModel::Executed;
    switch (board.monitor) {
      case SimulatedMonitor::kModel: o.board.monitorStrictness = sim::MonitorStrictness::Model; break;
      case SimulatedMonitor::kStrict: o.board.monitorStrictness = sim::MonitorStrictness::Strict; break;
      case SimulatedMonitor::kStrictServingDuringErase:
        o.board.monitorStrictness = sim::MonitorStrictness::StrictServingDuringErase;
        break;
    }
    o.pacing = board.pacing;
    return o;
  }
  std::string transcriptPath_;
  mutable sim::SimulatedTarget target_;  // board() has no const form
};

}  // namespace

std::unique_ptr<Simulation> StartSimulation(const SimulatedBoardChoice& board, const std::string& transcript,
                                            std::string& reason) {
  // Set-up errors arrive as exceptions; the caller gets null and their text instead. On success
  // `reason` is left as it was.
  try {
    return std::make_unique<InProcessBoard>(board, transcript);
  } catch (const std::exception& e) {
    reason = e.what();
    return nullptr;
  }
}

}  // namespace vadra::cli
