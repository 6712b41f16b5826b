#include "vadra/sim/simulated_target.h"

#include "vadra/monitors/monitor_images.h"
#include "vadra/link/line_settings.h"

namespace vadra::sim {
namespace {

// The loader's port opens at its construction defaults; the board's UART is
// set by the board itself when it starts.
UartFormat LoaderDefault() {
  UartFormat f;
  std::string reason;
  ToUartFormat(kDefaultLineSettings, f, reason);
  return f;
}

BoardOptions WithMonitorImage(BoardOptions board) {
  if (board.monitorImage.empty()) {
    if (const MonitorImageInfo* image = FindMonitorImage(Board::MonitorImageNameOf(board.kind)))
      board.monitorImage = image->text;
  }
  return board;
}

}  // namespace

SimulatedTarget::SimulatedTarget(SimulatedTargetOptions options)
    : line_(LoaderDefault(), UartFormat{}), port_(line_.loader()) {
  line_.SetPacing(options.pacing);
  line_.SetFaults(Direction::LoaderToBoard, options.toBoard);
  line_.SetFaults(Direction::BoardToLoader, options.toLoader);
  board_ = std::make_unique<Board>(line_.board(), WithMonitorImage(std::move(options.board)));
  if (options.start) board_->Start();
}

SimulatedTarget::~SimulatedTarget() { board_->Stop(); }

}  // namespace vadra::sim
