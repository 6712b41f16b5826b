#include "vadra/load/fast_mode.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "crc32.h"
#include "fast_link.h"
#include "fast_plan.h"
#include "fast_stage_run.h"
#include "vadra/monitors/fast_stage.h"

namespace vadra {

namespace {

using namespace std::chrono_literals;

constexpr int32_t kMonitorRate = 38400;
constexpr int32_t kFastRate = 57600;
constexpr uint8_t kRateCode57600 = 1;
// The stage's hello follows the call at once (it builds a 1 KB table first).
constexpr auto kHelloWait = 500ms;
// A stage that saw no good frame for about a second after a rate change goes
// back to 38400 by itself; this is surely after that.
constexpr auto kBackAtMonitorRate = 1500ms;
// Probes at the new rate: two, each with the link's answer wait (0.5 s and
// its wire time), inside the stage's second.
constexpr int kRateProbes = 2;
// Rounds of probes at both rates, behind filler, when those at the new rate
// went unanswered.
constexpr int kRateSearches = 3;
constexpr int kRateChangeMs = 2;
// What the stage uses from the free RAM's first address: code, receive ring,
// decode buffer and tables.
constexpr uint32_t kFastStageRoom = 0x8000;
// Rounds of a programming pass that stalled and go on with smaller blocks
// (4096 halved to 512 takes three), beyond the choice's retries.
constexpr int kStallRounds = 3;
// Blocks larger than this give up after kLargeBlockSendings silent rounds:
// smaller ones are the cure for a line that spoils them.
constexpr uint32_t kPatientBlockSize = 512;
constexpr int kLargeBlockSendings = 2;
// Losses the line must have shown before the blocks are made smaller for it.
constexpr double kLossesToJudge = 1;

// Frames in flight for smaller blocks than the largest, which a line that
// loses frames calls for: about as many as get through in a row. Frames the
// stage has not reached yet when it reports one lost are sent again, and a
// stage that decodes small blocks more slowly than the line brings them
// would otherwise hold a whole window of them.
constexpr size_t kLossyWindowFrames = 8;

size_t WindowFramesFor(uint32_t blockSize) {
  return blockSize >= kFastBlockSize ? FastLink::kWindowFrames : kLossyWindowFrames;
}

// The block size the line's losses so far call for.
uint32_t BlockSizeForLine(const LineLoss& loss, const FastPlan& plan) {
  if (loss.losses < kLossesToJudge) return kFastBlockSize;
  const double ratio = plan.rawBytes > 0 ? double(plan.sentBytes) / double(plan.rawBytes) : 1.0;
  return BlockSizeForLoss(loss.PerCharacter(), ratio);
}

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%06X", v);
  return b;
}

FastStageRun* RunOf(LoadPass& pass) { return pass.fastStage.get(); }

bool StageIsInRam(MonitorLink& link, const FastStageImage& stage) {
  uint32_t crc = 0;
  return ChecksumMemory(link, stage.address, static_cast<uint32_t>(stage.bytes.size()), crc) == 1 &&
         crc == stage.crc32;
}

// Writes the stage with 0x81 frames until the monitor's checksum of the RAM
// matches: a stage that did not arrive whole is never called.
bool WriteStage(MonitorLink& link, const FastStageImage& stage) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    link.nakedChunks = 0;
    const int r = WriteMemory(link, stage.address, static_cast<uint32_t>(stage.bytes.size()), stage.bytes.data(), 8);
    if (r == 0 && link.nakedChunks == 0 && StageIsInRam(link, stage)) return true;
    if (link.stop().Requested()) return false;
  }
  return false;
}

// Up to the fast rate and back to 38400 when the probe at 57600 fails.
bool RaiseRate(FastStageRun& run, MonitorLink& link) {
  StreamAnswer a;
  // A stage whose answer was lost has changed all the same: it is looked for
  // at the new rate too.
  const StreamEnd asked = run.link.Call(kStreamRate, {kRateCode57600}, &a).end;
  if (asked != StreamEnd::kDone && asked != StreamEnd::kNoAnswer) return false;
  SetLocalBaud(link, kFastRate);
  // The stage changes once its answer has left the transmitter, a few
  // instructions after the last stop bit: a probe right behind it would
  // start at the old rate.
  if (!link.stop().PauseMs(kRateChangeMs)) return false;
  // No filler at the new rate: it would hold the second probe past the
  // stage's second. The probes take the stage's number as it answers them,
  // so a probe it never saw leaves the numbering right.
  if (run.link.Locate(kRateProbes, false)) return true;
  // A stage that saw no good frame is back at 38400 by now; one that took a
  // probe whose answer was lost stays at 57600. Both are asked, in turn.
  if (!link.stop().PauseMs(static_cast<int>(kBackAtMonitorRate.count()))) return false;
  for (int search = 0; search < kRateSearches; ++search) {
    for (const int32_t rate : {kMonitorRate, kFastRate}) {
      SetLocalBaud(link, rate);
      (void)link.port.PurgeInput();
      if (run.link.Locate(kRateProbes, true)) return true;
      if (link.stop().Requested()) return false;
    }
  }
  return false;
}

// Calls the stage already in RAM and waits for its hello.
FastStart EnterStage(FastStageRun& run, MonitorLink& link, std::string& reason) {
  (void)link.port.PurgeInput();
  RunAt(link, run.stage.address);
  if (run.link.AwaitHello(kHelloWait)) {
    run.inStage = true;
    if (RaiseRate(run, link)) return FastStart::kRunning;
    reason = "the fast stage stopped answering after the rate change";
    return FastStart::kBoardLost;
  }
  // A stage that trapped leaves the monitor's command loop running.
  if (PingRetry(link)) return FastStart::kNotOffered;
  reason = "no answer from the board after its fast stage was called";
  return FastStart::kBoardLost;
}

std::string FailureText(const StreamAnswer& f) {
  const uint8_t why = f.payload.empty() ? 0 : f.payload[0];
  const uint32_t at = f.payload.size() >= 5 ? (uint32_t{f.payload[1]} << 24) | (uint32_t{f.payload[2]} << 16) |
                                                  (uint32_t{f.payload[3]} << 8) | f.payload[4]
                                            : 0;
  switch (why) {
    case kFailOutside: return "the board refused a block at " + Hex(at) + " (outside its flash)";
    case kFailProgram: return "the flash word at " + Hex(at) + " did not take";
    case kFailData: return "the block at " + Hex(at) + " did not decode on the board";
    case kFailErase: return "the erase of the sector at " + Hex(at) + " failed";
    default: return "the board failed a block at " + Hex(at);
  }
}

std::string EndText(const StreamOutcome& out, const MonitorLink& link, uint32_t address) {
  switch (out.end) {
    case StreamEnd::kDone: return {};
    case StreamEnd::kFailed: return FailureText(out.failure);
    case StreamEnd::kNoAnswer: return "no answer from the fast stage at " + Hex(address);
    case StreamEnd::kStopped: return "stopped";
    case StreamEnd::kLineLost: {
      const std::string why = link.port.LastPortError();
      return why.empty() ? "the line to the board is gone" : why;
    }
  }
  return {};
}

// The plan of the sectors and their checksums alone.
FastPlan ChecksumPlanFor(const LoadPass& session, const RomImage& rom) {
  return MakeFastPlan(rom, session.board.row.flashBase, session.board.row.flashSize, kFastBlockSize, kChecksumsOnly);
}

uint32_t CrcOf(const StreamAnswer& a, uint32_t otherwise) {
  return a.cmd == kStreamChecksum && a.payload.size() == 4
             ? (uint32_t{a.payload[0]} << 24) | (uint32_t{a.payload[1]} << 16) | (uint32_t{a.payload[2]} << 8) |
                   a.payload[3]
             : otherwise;
}

// The stage's CRC-32 of each sector of `plan`, in its order, asked for
// those the run does not know yet; an answer that is no checksum reads as
// one that cannot match.
Result<std::vector<uint32_t>, LoadError> SectorChecksums(FastStageRun& run, const MonitorLink& link,
                                                         const FastPlan& plan) {
  std::vector<StreamCommand> commands;
  std::vector<size_t> asked;  // the plan's sector of each command
  for (size_t i = 0; i < plan.sectors.size(); ++i) {
    const FlashSector& s = plan.sectors[i].sector;
    if (run.sectorCrcs.count(s.first) != 0) continue;
    commands.push_back({kStreamChecksum, ChecksumPayload(s.first, s.size)});
    asked.push_back(i);
  }
  std::vector<StreamAnswer> answers;
  if (!commands.empty()) {
    const StreamOutcome out = run.link.Run(commands, &answers);
    if (out.end != StreamEnd::kDone) return Fail(LoadError::kReadsUnanswered, EndText(out, link, 0));
  }
  for (size_t k = 0; k < commands.size(); ++k) {
    const FastSectorPlan& s = plan.sectors[asked[k]];
    StreamAnswer a = answers[k];
    // An answer lost behind a later one: asked again on its own.
    if (a.cmd != kStreamChecksum && run.link.Call(kStreamChecksum, commands[k].payload, &a).end != StreamEnd::kDone) {
      return Fail(LoadError::kReadsUnanswered, "no answer to the checksum of the sector at " + Hex(s.sector.first));
    }
    run.sectorCrcs[s.sector.first] = CrcOf(a, ~s.crc);
  }
  std::vector<uint32_t> crcs;
  for (const FastSectorPlan& s : plan.sectors) crcs.push_back(run.sectorCrcs[s.sector.first]);
  return crcs;
}

// The sectors of the file that already hold its bytes (0xFF where it has
// none), by their first addresses: left as they are. Nothing when the stage
// did not answer: then every sector is erased and streamed.
std::set<uint32_t> SectorsAlreadyHeld(FastStageRun& run, const MonitorLink& link, const FastPlan& plan) {
  std::set<uint32_t> held;
  const Result<std::vector<uint32_t>, LoadError> crcs = SectorChecksums(run, link, plan);
  if (!crcs) return held;
  for (size_t i = 0; i < plan.sectors.size(); ++i) {
    if ((*crcs)[i] == plan.sectors[i].crc) held.insert(plan.sectors[i].sector.first);
  }
  return held;
}

}  // namespace

FastStart StartFastMode(LoadPass& session, std::string& reason) {
  if (session.fastStage) return FastStart::kRunning;
  // The stage is our monitor's: a board's own monitor is never asked for it.
  if (!session.board.OurMonitor() || !session.options.fast || !session.programmingFollows || !session.board.link ||
      !session.board.monitorRunning) {
    return FastStart::kNotOffered;
  }
  const FastStageImage* stage = FastStageFor(session.board.row.kind);
  if (stage == nullptr) return FastStart::kNotOffered;
  MonitorLink& link = *session.board.link;
  // Our monitor was asked for its stage: a load that goes without it says why.
  const auto notTaken = [&session](const char* why) {
    session.path.fastStageNotTaken = why;
    return FastStart::kNotOffered;
  };
  MonitorOffers offers;
  if (!AskMonitorOffers(link, offers)) return notTaken("the monitor did not answer the offer question");
  // The stage is linked for one address: only a monitor whose free RAM
  // begins there and holds it takes it.
  if (!(offers.flags & MonitorOffers::kFastStage)) return notTaken("the monitor offers no fast stage");
  if (offers.freeFirst != stage->address || offers.freeSize < kFastStageRoom) {
    return notTaken("the monitor's free RAM does not hold the fast stage");
  }
  // The first stage may have brought it in already.
  if (!StageIsInRam(link, *stage) && !WriteStage(link, *stage)) {
    return notTaken("the fast stage could not be written to the monitor's RAM");
  }
  auto run = std::make_unique<FastStageRun>(link, *stage);
  const FastStart started = EnterStage(*run, link, reason);
  if (started == FastStart::kRunning) session.fastStage = std::move(run);
  return started;
}

bool FastModeActive(const LoadPass& session) { return session.fastStage != nullptr; }

void LeaveFastStage(LoadPass& session) {
  FastStageRun* run = RunOf(session);
  if (run == nullptr || !run->inStage || !session.board.link) return;
  run->inStage = false;
  run->sectorCrcs.clear();  // the monitor may write the flash
  if (run->link.Call(kStreamLeave, {}).end == StreamEnd::kDone) SetLocalBaud(*session.board.link, kMonitorRate);
}

ProgramResult FastProgram(LoadPass& session, const RomImage& rom) {
  FastStageRun* run = RunOf(session);
  if (run == nullptr || !session.board.link) return Fail(LoadError::kMonitorNotRunning, "the monitor is not running");
  MonitorLink& link = *session.board.link;
  if (!run->inStage) {
    // A verify before sent the board back to its monitor; the stage is
    // still in RAM unless something overwrote it.
    std::string reason;
    if ((!StageIsInRam(link, run->stage) && !WriteStage(link, run->stage)) ||
        EnterStage(*run, link, reason) != FastStart::kRunning) {
      return Fail(LoadError::kBlockFailed, reason.empty() ? "the fast stage did not start again" : reason);
    }
  }
  const std::vector<uint32_t> redo = std::move(run->redo);
  run->redo.clear();
  // A first pass streams only the sectors that do not hold the file yet
  // (a redo streams what verify found differing).
  std::set<uint32_t> held;  // asked on the first round, from its plan
  const auto wanted = [&](const FastSectorPlan& s) {
    if (held.count(s.sector.first) != 0) return false;
    return redo.empty() || std::find(redo.begin(), redo.end(), s.sector.first) != redo.end();
  };

  session.progressCount = 0;
  session.flash = {FlashState::Kind::kEraseFailed};
  uint64_t total = 0, done = 0;
  // The sectors this pass erases whose erase the stage has not confirmed yet.
  std::set<uint32_t> sectorsToErase;
  const int32_t maximum = session.view ? session.view->ProgressMaximum() : 0;
  // Where a round that stalled left off: the stage executed every command
  // before it, and the sector holding it is erased unless that was its E.
  uint32_t resumeAt = 0;
  bool resumeErased = false;
  const uint32_t resentBefore = run->link.resentFrames;
  StreamOutcome out;
  std::vector<StreamCommand> commands;
  std::vector<uint32_t> rawOf, addressOf;  // per command: raw bytes it programs, where it lands
  int stalls = 0;
  for (int round = 0;; ++round) {
    // A redo pass streams sectors among others whose bytes it did not
    // write: its blocks copy nothing from the flash.
    const FastCoding coding{run->link.forms, redo.empty()};
    const FastPlan plan =
        MakeFastPlan(rom, session.board.row.flashBase, session.board.row.flashSize, run->blockSize, coding);
    if (round == 0 && redo.empty()) {
      if (!session.options.full) held = SectorsAlreadyHeld(*run, link, plan);
      session.path.sectorsTouched = static_cast<uint32_t>(plan.sectors.size());
      session.path.sectorsHeld = static_cast<uint32_t>(held.size());
    }
    commands.clear();
    rawOf.clear();
    addressOf.clear();
    for (const FastSectorPlan& s : plan.sectors) {
      if (!wanted(s) || s.sector.first + s.sector.size <= resumeAt) continue;
      run->sectorCrcs.erase(s.sector.first);
      const bool holdsResume = resumeAt >= s.sector.first && resumeAt - s.sector.first < s.sector.size;
      if (!(holdsResume && resumeErased)) {
        commands.push_back({kStreamErase, AddressPayload(s.sector.first)});
        rawOf.push_back(0);
        addressOf.push_back(s.sector.first);
      }
      for (const FastBlock& b : s.blocks) {
        if (b.address + b.count <= resumeAt) continue;
        commands.push_back({kStreamProgram, ProgramPayload(b.address, b.form, b.count, b.data.data(), b.data.size())});
        rawOf.push_back(b.count);
        addressOf.push_back(b.address);
      }
      // The sector's checksum right behind its last block: the stage works it
      // out while the next sector's frames arrive, and verify finds it known.
      if (session.options.verify) {
        commands.push_back({kStreamChecksum, ChecksumPayload(s.sector.first, s.sector.size)});
        rawOf.push_back(0);
        addressOf.push_back(s.sector.first + s.sector.size);
      }
    }
    if (round == 0) {
      for (uint32_t r : rawOf) total += r;
      for (size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].cmd == kStreamErase) sectorsToErase.insert(addressOf[i]);
      }
    }
    const auto answered = [&](size_t i) {
      if (commands[i].cmd == kStreamChecksum) return;
      if (commands[i].cmd == kStreamErase) {
        if (session.flash.kind == FlashState::Kind::kEraseFailed) session.flash = {FlashState::Kind::kErased};
        session.path.sectorsErased.push_back(addressOf[i]);
        if (sectorsToErase.erase(addressOf[i]) == 1 && sectorsToErase.empty()) session.ShowFlashErased();
        return;
      }
      done = std::min(total, done + rawOf[i]);
      session.bytesProgrammed += rawOf[i];
      const uint32_t nextAddress = i + 1 < commands.size() ? addressOf[i + 1] : addressOf[i] + rawOf[i];
      session.flash = {FlashState::Kind::kPartlyWritten, done, total, nextAddress};
      session.ToggleActivityLamp();
      if (maximum > 0 && total > 0) session.ShowProgress(static_cast<int32_t>(done * uint64_t(maximum) / total));
    };
    const uint32_t resentThisRound = run->link.resentFrames;
    const int sendings = run->blockSize > kPatientBlockSize ? kLargeBlockSendings : FastLink::kMostSendings;
    // A frame the stage reports lost ends the round when the line's losses
    // call for blocks of half the size or less: the rest goes in those.
    const auto giveWay = [&] { return BlockSizeForLine(run->link.loss, plan) * 2 <= run->blockSize; };
    std::vector<StreamAnswer> answers;
    out = run->link.Run(commands, &answers, answered, sendings, WindowFramesFor(run->blockSize), giveWay);
    for (size_t i = 0; i < answers.size(); ++i) {
      if (commands[i].cmd == kStreamChecksum && answers[i].cmd == kStreamChecksum && answers[i].payload.size() == 4) {
        run->sectorCrcs[SectorHolding(session.board.row.flashBase, addressOf[i] - 1).first] = CrcOf(answers[i], 0);
      }
    }
    // The line sets the block size: what its losses call for when it lost
    // frames, at most half when frames this long stalled, doubled again
    // after a round that needed no frame twice.
    if (out.end == StreamEnd::kNoAnswer && out.resynced &&
        (out.gaveWay || stalls < kStallRounds + session.options.retries)) {
      if (out.failedAt >= commands.size()) {
        out = {};
        break;
      }
      // Past a checksum that was not answered: its sector is written, and
      // verify asks for it.
      resumeAt = addressOf[out.failedAt];
      resumeErased = commands[out.failedAt].cmd == kStreamProgram;
      const uint32_t called = BlockSizeForLine(run->link.loss, plan);
      if (out.gaveWay) {
        run->blockSize = called;
      } else {
        ++stalls;
        run->blockSize = std::max(kSmallestFastBlockSize, std::min(run->blockSize / 2, called));
      }
      continue;
    }
    if (out.end == StreamEnd::kDone && run->link.resentFrames == resentThisRound) {
      run->blockSize = std::min(kFastBlockSize, run->blockSize * 2);
    }
    break;
  }
  session.resends += run->link.resentFrames - resentBefore;
  if (out.end != StreamEnd::kDone) {
    const std::string why = EndText(out, link, out.failedAt < addressOf.size() ? addressOf[out.failedAt] : 0);
    if (out.end != StreamEnd::kStopped && out.end != StreamEnd::kLineLost) LeaveFastStage(session);
    return Fail(LoadError::kBlockFailed, why);
  }
  session.flash = {FlashState::Kind::kWritten, total, total};
  if (!session.options.verify) LeaveFastStage(session);
  session.ShowProgressMaximum();
  session.EnableRestart();
  return {};
}

VerifyResult FastVerify(LoadPass& session, const RomImage& rom) {
  FastStageRun* run = RunOf(session);
  if (run == nullptr || !session.board.link) return Fail(LoadError::kMonitorNotRunning, "the monitor is not running");
  struct LeaveAtEnd {
    LoadPass& s;
    ~LeaveAtEnd() { LeaveFastStage(s); }
  } leave{session};
  if (!run->inStage) return Fail(LoadError::kReadsUnanswered, "the fast stage is not running");

  const FastPlan plan = ChecksumPlanFor(session, rom);
  const Result<std::vector<uint32_t>, LoadError> crcs = SectorChecksums(*run, *session.board.link, plan);
  if (!crcs) {
    session.flash.proof = FlashState::Proof::kUnanswered;
    return crcs.failure();
  }
  std::string differing;
  for (size_t i = 0; i < plan.sectors.size(); ++i) {
    const FastSectorPlan& s = plan.sectors[i];
    const uint32_t crc = (*crcs)[i];
    if (crc == s.crc) continue;
    run->redo.push_back(s.sector.first);
    if (!differing.empty()) differing += ", ";
    differing += Hex(s.sector.first) + ".." + Hex(s.sector.first + s.sector.size - 1);
  }
  if (run->redo.empty()) {
    session.flash.proof = FlashState::Proof::kVerified;
    return Verified::kMatches;
  }
  session.flash.kind = FlashState::Kind::kDiffers;
  session.flash.differences = differing;
  session.flash.needsErase = true;  // a sector is erased and streamed again
  const bool one = run->redo.size() == 1;
  return Fail(LoadError::kDiffers, std::to_string(run->redo.size()) + (one ? " sector differs" : " sectors differ") +
                                    " from the ROM file: " + differing);
}

}  // namespace vadra
