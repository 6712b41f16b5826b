// Figures for the waits of the monitor protocol and the wake-up against a
// board that never answers, over the in-process line:
//   target_wait_bench            every figure, kinds 1..10
//   target_wait_bench 2 9 10     the WaitAck and loop figures, then those kinds
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "vadra/link/stop.h"
#include "vadra/sim/simulated_target.h"
#include "vadra/protocol/monitor_link.h"
#include "vadra/protocol/connect.h"
#include "vadra/protocol/board_link.h"

namespace {

using namespace vadra;

double Now(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct Span {
  double wall = 0, cpu = 0;
};

template <typename F>
Span Measure(F&& f) {
  const double w0 = Now(CLOCK_MONOTONIC), c0 = Now(CLOCK_PROCESS_CPUTIME_ID);
  f();
  return {Now(CLOCK_MONOTONIC) - w0, Now(CLOCK_PROCESS_CPUTIME_ID) - c0};
}

std::unique_ptr<sim::SimulatedTarget> SilentBoard(int kind) {
  sim::SimulatedTargetOptions o;
  o.board.kind = kind;
  o.board.neverWakes = true;
  return std::make_unique<sim::SimulatedTarget>(o);
}

// A session of `kind` whose port reaches `board`; nothing ever requests its stop.
struct Session {
  Session(sim::SimulatedTarget& board, int kind) : session(Choice(board, kind), stop) {}
  static BoardLinkSettings Choice(sim::SimulatedTarget& board, int kind) {
    BoardLinkSettings c;
    c.kind = static_cast<int16_t>(kind);
    c.driverFactory = board.DriverFactory();
    return c;
  }
  // The link as the connect stage acquires it; false when the port did not open.
  bool Open() {
    std::string reason;
    session.link = OpenMonitorLink(session.settings.port, session.settings.driverFactory, stop,
                                       session.tables.registerBase, session.tables.scratchAddress, reason);
    if (!session.link) std::fprintf(stderr, "cannot open the simulated port: %s\n", reason.c_str());
    return session.link != nullptr;
  }

  StopRequest stop;
  BoardLink session;
};

void WaitAckFigures() {
  auto board = SilentBoard(2);
  Session s(*board, 2);
  if (!s.Open()) return;
  MonitorLink& link = *s.session.link;
  (void)link.port.SetLineSettings(9600, 0, 8, 0);
  constexpr int kRounds = 10;
  const Span span = Measure([&link] {
    for (int i = 0; i < kRounds; ++i) WaitAck(link, 2);
  });
  std::printf("WaitAck(2), silent line, receiveDeadline 0: %.1f ms wall, %.3f ms CPU per call (%.2f%% of a core)\n",
              span.wall / kRounds * 1e3, span.cpu / kRounds * 1e3, 100 * span.cpu / span.wall);
}

void LoopFigures() {
  // A silent kind 2 wake-up: break 500 ms + 150 ms, then five attempts of
  // 100 ms pause + 1002 polls.
  {
    auto board = SilentBoard(2);
    Session s(*board, 2);
    if (!s.Open()) return;
    const Span span = Measure([&s] { WakeTarget(s.session); });
    const double loop = (span.wall - 0.65) / 5 - 0.1;
    std::printf("sync attempt poll loop (1002 polls): %.0f ms wall; silent WakeTarget kind 2: %.2f s, %.3f s CPU\n",
                loop * 1e3, span.wall, span.cpu);
  }
  // Kind1Handshake: 500 + 150 + 200 ms before the loop, two re-sends of
  // 500 + 50 ms inside it.
  {
    auto board = SilentBoard(1);
    Session s(*board, 1);
    if (!s.Open()) return;
    MonitorLink& link = *s.session.link;
    (void)link.port.SetLineSettings(19200, 0, 8, 0);
    const Span span = Measure([&link] { Kind1Handshake(link); });
    std::printf("Kind1Handshake poll loop (200002 polls): %.2f s wall; whole call %.2f s, %.3f s CPU\n",
                span.wall - 0.85 - 1.1, span.wall, span.cpu);
  }
}

void ConnectFigure(int kind) {
  auto board = SilentBoard(kind);
  Session s(*board, kind);
  std::string r;
  const Span span = Measure([&] {
    const ConnectResult c = ConnectTarget(s.session);
    r = c.ok() ? "connected" : c.reason();
  });
  std::printf("silent connect, kind %2d: %s, %.2f s wall, %.3f s CPU\n", kind, r.c_str(), span.wall, span.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> kinds;
  for (int i = 1; i < argc; ++i) kinds.push_back(std::atoi(argv[i]));
  if (kinds.empty())
    for (int k = 1; k <= 10; ++k) kinds.push_back(k);
  std::printf("empty poll sleep: %lld us\n", static_cast<long long>(kEmptyPollSleep.count()));
  WaitAckFigures();
  LoopFigures();
  for (int k : kinds) ConnectFigure(k);
  return 0;
}
