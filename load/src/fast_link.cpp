#include "fast_link.h"

#include <algorithm>

#include "stream_receive.h"

namespace vadra {

namespace {

using Clock = std::chrono::steady_clock;

// A stage that is erasing answers nothing until the erase ends: the chip's
// longest sector erase, with room.
constexpr std::chrono::seconds kEraseAllowance{20};
// A sector erase's usual time, with room.
constexpr std::chrono::seconds kLaterEraseAllowance{2};
// Beyond the wire time of what is in flight: the stage's own time for it.
constexpr std::chrono::milliseconds kAnswerAllowance{500};
// Beyond the wire time of small blocks alone: the stage decodes and programs
// one of 1 KB in some 40 ms.
constexpr std::chrono::milliseconds kQuickAnswerAllowance{150};
constexpr size_t kQuickPayload = 1024;
// How far back the line's losses count.
constexpr size_t kLossMemoryBytes = 64 * 1024;

size_t ErasesIn(const std::vector<StreamCommand>& commands, size_t from, size_t to) {
  size_t erases = 0;
  for (size_t i = from; i < to; ++i) erases += commands[i].cmd == kStreamErase;
  return erases;
}

// Whether the frames from..to-1 are all small blocks, which the stage
// answers soon after their last byte.
bool QuickToAnswer(const std::vector<StreamCommand>& commands, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (commands[i].cmd != kStreamProgram || commands[i].payload.size() > kQuickPayload) return false;
  }
  return true;
}

bool AnswersCommand(uint8_t cmd) {
  return cmd == kStreamAck || cmd == kStreamFailed || cmd == kStreamChecksum || cmd == kStreamCounts;
}

}  // namespace

void LineLoss::Sent(size_t n) {
  bytes += double(n);
  if (bytes > double(kLossMemoryBytes)) {
    bytes /= 2;
    losses /= 2;
  }
}

double FastLink::CharacterSeconds() const {
  const int32_t baud = link_.settings.baudRate > 0 ? link_.settings.baudRate : 9600;
  return 10.0 / double(baud);
}

bool FastLink::Receive(Clock::time_point until) { return ReceiveStreamBytes(link_, reader_, until); }

bool FastLink::Locate(int probes, bool withFiller) {
  uint8_t expected = 0;
  if (!FindExpected(nextSeq_, expected, withFiller ? 0 : probes, probes)) return false;
  nextSeq_ = expected;
  return true;
}

bool FastLink::FindExpected(uint8_t probe, uint8_t& expected, int fillerFrom, int probes) {
  const std::vector<uint8_t> filler(kMaxStreamFrame, 0x00);
  const std::vector<uint8_t> q = EncodeStreamFrame(probe, kStreamQuery, nullptr, 0);
  for (int attempt = 0; attempt < probes; ++attempt) {
    // The filler ends any frame the stage's hunt still holds open.
    const bool withFiller = attempt >= fillerFrom;
    if ((withFiller && !link_.port.WriteBytes(filler.data(), static_cast<uint16_t>(filler.size()))) ||
        !link_.port.WriteBytes(q.data(), static_cast<uint16_t>(q.size()))) {
      return false;
    }
    const auto wire = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
        double((withFiller ? filler.size() : 0) + q.size()) * CharacterSeconds()));
    const auto until = Clock::now() + wire + kAnswerAllowance;
    while (Clock::now() < until) {
      if (!Receive(until)) return false;
      while (auto f = reader_.Next()) {
        if (f->cmd == kStreamAck && f->seq == probe) {
          expected = static_cast<uint8_t>(probe + 1);
          return true;
        }
        if (f->cmd == kStreamNak) {
          expected = f->seq;
          return true;
        }
      }
    }
  }
  return false;
}

bool FastLink::AwaitHello(std::chrono::milliseconds bound) {
  const auto until = Clock::now() + bound;
  for (;;) {
    while (auto f = reader_.Next()) {
      if (f->cmd != kStreamHello || f->payload.size() < 5) continue;
      ringSize = static_cast<uint16_t>(f->payload[1] << 8 | f->payload[2]);
      largestCount = static_cast<uint16_t>(f->payload[3] << 8 | f->payload[4]);
      forms = f->payload[0] >= 2 && f->payload.size() >= 6 ? static_cast<uint8_t>(f->payload[5] | 1u << kFormRaw)
                                                           : kFormsOfFirstHello;
      nextSeq_ = 0;
      return true;
    }
    if (Clock::now() >= until || !Receive(until)) return false;
  }
}

StreamOutcome FastLink::Call(uint8_t cmd, std::vector<uint8_t> payload, StreamAnswer* answer, int mostSendings) {
  std::vector<StreamCommand> one{{cmd, std::move(payload)}};
  std::vector<StreamAnswer> answers;
  const StreamOutcome out = Run(one, &answers, {}, mostSendings);
  if (answer) *answer = answers.empty() ? StreamAnswer{} : answers.front();
  return out;
}

StreamOutcome FastLink::Run(const std::vector<StreamCommand>& commands, std::vector<StreamAnswer>* answers,
                            const std::function<void(size_t)>& answered, int mostSendings,
                            size_t windowFrames, const std::function<bool()>& giveWay) {
  windowFrames = std::clamp<size_t>(windowFrames, 1, kMostWindowFrames);
  const size_t n = commands.size();
  if (answers) answers->assign(n, StreamAnswer{});
  const uint8_t seq0 = nextSeq_;
  auto seqOf = [&](size_t i) { return static_cast<uint8_t>(seq0 + i); };

  std::vector<std::vector<uint8_t>> wire(n);
  auto frameOf = [&](size_t i) -> const std::vector<uint8_t>& {
    if (wire[i].empty()) {
      wire[i] = EncodeStreamFrame(seqOf(i), commands[i].cmd, commands[i].payload.data(), commands[i].payload.size());
    }
    return wire[i];
  };

  std::vector<int> sendings(n, 0);
  int silentRounds = 0;  // timeouts while the oldest unanswered frame stayed the same
  StreamOutcome outcome;
  bool failed = false;
  size_t base = 0, next = 0;
  size_t inFlight = 0;            // frame bytes of base .. next-1
  size_t wentBackFor = SIZE_MAX;  // the N already acted on
  int wentBackMark = 0;           // the sendings of the frame after it by then
  auto since = Clock::now();

  auto inFlightOf = [&](size_t from, size_t to) {
    size_t bytes = 0;
    for (size_t i = from; i < to; ++i) bytes += frameOf(i).size();
    return bytes;
  };

  // Takes the answers read so far; kGaveWay ends the run.
  enum class Took { kNothing, kProgress, kGaveWay };
  auto take = [&]() {
    bool progressed = false;
    while (auto f = reader_.Next()) {
      // The command this frame speaks of, among those in flight.
      const size_t i = base + static_cast<uint8_t>(f->seq - seqOf(base));
      if (i >= next) continue;  // an answer repeated from before, or noise
      if (f->cmd == kStreamNak) {
        // The N acted on before counts again only once the frame after it
        // has gone again: until then it is the answer to the earlier sending.
        if (wentBackFor == i && !(i + 1 < n && sendings[i + 1] > wentBackMark)) continue;
        loss.Lost();
        // The caller may put other frames in place of those from i on: the
        // stage waits for i and executes nothing after it, erases included.
        if (i == base && !failed && giveWay && giveWay()) return Took::kGaveWay;
        next = i;
        inFlight = inFlightOf(base, next);
        wentBackFor = i;
        wentBackMark = i + 1 < n ? sendings[i + 1] : 0;
        // Whatever of the frames after it has not begun to go out, the stage
        // would throw away.
        (void)link_.port.PurgeOutput();
        continue;
      }
      if (!AnswersCommand(f->cmd)) continue;
      // Answers come in order: everything before i was executed too.
      for (size_t j = base; j <= i; ++j) {
        if (answers && j == i) (*answers)[j] = {f->cmd, f->payload};
        if (answered) answered(j);
      }
      if (f->cmd == kStreamFailed && !failed) {
        failed = true;
        outcome = {StreamEnd::kFailed, i, {f->cmd, f->payload}};
      }
      inFlight -= inFlightOf(base, i + 1);
      base = i + 1;
      progressed = true;
    }
    if (progressed) {
      silentRounds = 0;
      since = Clock::now();
      if (wentBackFor < base) wentBackFor = SIZE_MAX;
    }
    return progressed ? Took::kProgress : Took::kNothing;
  };
  // Ends the run where the stage stands once every frame written has reached
  // it: a probe behind them, numbered ahead, is answered with the number
  // expected after them all (or executed when they all were). `fillerFrom`
  // as for FindExpected. Not resynced when the stage did not answer.
  auto whereTheStageStands = [&](int fillerFrom) -> StreamOutcome {
    uint8_t expected = 0;
    const uint8_t probe = seqOf(next);
    if (!FindExpected(probe, expected, fillerFrom)) {
      nextSeq_ = probe;
      return {StreamEnd::kNoAnswer, base, {}};
    }
    const size_t executed =
        expected == static_cast<uint8_t>(probe + 1) ? next : base + static_cast<uint8_t>(expected - seqOf(base));
    if (executed > next) return {StreamEnd::kNoAnswer, base, {}};
    if (answered) {
      for (size_t j = base; j < executed; ++j) answered(j);
    }
    nextSeq_ = expected;
    StreamOutcome standing{StreamEnd::kNoAnswer, executed, {}};
    standing.resynced = true;
    return standing;
  };
  auto gaveWay = [&]() -> StreamOutcome {
    StreamOutcome gave = whereTheStageStands(1);
    gave.gaveWay = gave.resynced;
    return gave;
  };
  auto ended = [&](size_t at) {
    return StreamOutcome{link_.stop().Requested() ? StreamEnd::kStopped : StreamEnd::kLineLost, at, {}};
  };

  while (base < n) {
    if (base == next) since = std::max(since, Clock::now());
    // While the stage erases, the ring fills with what the line would
    // otherwise leave idle: the window grows to its most frames.
    const auto frames = [&] { return ErasesIn(commands, base, next) > 0 ? kMostWindowFrames : windowFrames; };
    while (next < n && next - base < frames()) {
      const std::vector<uint8_t>& frame = frameOf(next);
      if (next > base && inFlight + frame.size() > kWindowBytes) break;
      if (sendings[next] > 0) ++resentFrames;
      if (!link_.port.WriteBytes(frame.data(), static_cast<uint16_t>(frame.size()))) return ended(next);
      loss.Sent(frame.size());
      ++sendings[next];
      inFlight += frame.size();
      ++next;
      // What came back while the frame went out: an N stops the frames the
      // stage would throw away before the next one is written.
      if (!Receive(Clock::now())) {
        nextSeq_ = seqOf(next);
        return ended(base);
      }
      if (take() == Took::kGaveWay) return gaveWay();
    }

    // The stage erases only once every frame before the erase is executed:
    // an erase behind the oldest frame unanswered is given its usual time
    // (the answers of the frames before it may have been lost), not the
    // chip's longest. Frames sent again meanwhile are answered as repeats.
    const size_t erases = ErasesIn(commands, base, next);
    const bool erasing = base < next && commands[base].cmd == kStreamErase;
    const auto wireTime = std::chrono::duration<double>(double(inFlight) * CharacterSeconds());
    const auto deadline = since + std::chrono::duration_cast<Clock::duration>(wireTime) +
                          (QuickToAnswer(commands, base, next) ? kQuickAnswerAllowance : kAnswerAllowance) +
                          (erasing ? kEraseAllowance : Clock::duration::zero()) +
                          (erases - (erasing ? 1 : 0)) * kLaterEraseAllowance;

    if (!Receive(deadline)) {
      nextSeq_ = seqOf(next);
      return ended(base);
    }
    const Took took = take();
    if (took == Took::kGaveWay) return gaveWay();
    if (took == Took::kNothing && Clock::now() >= deadline && base < n) {
      loss.Lost();
      if (++silentRounds >= mostSendings) {
        // Frames this long do not get through this line. Where the stage
        // stands is asked with a probe that a frame this short survives.
        const StreamOutcome stalled = whereTheStageStands(0);
        return failed && stalled.resynced ? outcome : stalled;
      }
      // Nothing answered in time: from the oldest unanswered frame again.
      // A 01 of noise whose length read long may hold the stage's hunt
      // until that many bytes have come; short frames alone would not bring
      // them within their sendings, so filler that starts no frame does.
      const size_t resent = inFlightOf(base, std::min(n, base + kWindowFrames));
      since = Clock::now();
      if (resent < kMaxStreamFrame) {
        const std::vector<uint8_t> filler(kMaxStreamFrame - resent, 0x00);
        if (!link_.port.WriteBytes(filler.data(), static_cast<uint16_t>(filler.size()))) {
          return {StreamEnd::kLineLost, base, {}};
        }
        // The frames behind the filler arrive that much later.
        since += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(filler.size()) * CharacterSeconds()));
      }
      next = base;
      inFlight = 0;
      wentBackFor = SIZE_MAX;
    }
  }
  nextSeq_ = seqOf(n);
  return outcome;
}

}  // namespace vadra
