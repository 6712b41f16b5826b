#include "vadra/load/fast_mode.h"
#include "vadra/load/flash_verify.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "block_send.h"
#include "crc32.h"
#include "flash_sectors.h"
#include "load_text.h"
#include "vadra/rom/flat_image.h"

namespace vadra {

using load_text::Hex;

namespace {

// One read covers this much: even, so that a chunk programmed again begins
// and ends on flash words wherever its run does.
constexpr uint32_t kChunk = 248;

std::string RangeText(const FlashRange& r) {
  return r.first == r.last ? Hex(r.first) : Hex(r.first) + ".." + Hex(r.last);
}

// "0xC00010..0xC0001F, 0xC00200" (the first few, then how many more).
std::string RangesText(const std::vector<FlashRange>& ranges) {
  constexpr size_t kShown = 4;
  std::string out;
  for (size_t i = 0; i < ranges.size() && i < kShown; ++i) out += (i ? ", " : "") + RangeText(ranges[i]);
  if (ranges.size() > kShown) out += " and " + std::to_string(ranges.size() - kShown) + " more ranges";
  return out;
}

void AddDiffering(std::vector<FlashRange>& ranges, uint32_t address) {
  if (!ranges.empty() && ranges.back().last + 1 == address) {
    ranges.back().last = address;
  } else {
    ranges.push_back({address, address});
  }
}

enum class ChunkRead { kSame, kDiffers, kNoRead, kNoAnswer };

struct Chunk {
  uint32_t address;
  const uint8_t* want;
  uint32_t length;
};

// The wait for the first byte of a short read's answer on a line that has
// lost something: it comes at once or not at all.
constexpr uint16_t kSmallReadAnswerTenths = 1;

// True when every differing byte can still be programmed: no bit of it has
// to go from 0 to 1.
bool Programmable(const uint8_t* have, const Chunk& c) {
  for (uint32_t i = 0; i < c.length; ++i) {
    if ((have[i] & c.want[i]) != c.want[i]) return false;
  }
  return true;
}

// True when a stretch of the chunk reads erased where the file has at least
// two bytes of other values there: a block the monitor acknowledged and did
// not write here. A frame whose address was spoilt in a way its sum did not
// show is written elsewhere, so programming it again here proves nothing
// about the flash. (One byte alone that stayed erased is a cell that did not
// take, and is programmed again.)
bool ReadsUnwritten(const uint8_t* have, const Chunk& c) {
  uint32_t unwritten = 0;
  for (uint32_t i = 0; i < c.length; ++i) {
    if (have[i] != 0xFF) {
      unwritten = 0;
    } else if (c.want[i] != 0xFF && ++unwritten >= 2) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<ImageRun> ImageRuns(const RomImage& rom) {
  std::vector<ImageRun> runs;
  if (rom.romPath == RomPath::kFlat) {
    FlatImage flat;
    if (!flat.LoadFlatImage(rom) || flat.FlatBlockCount() == 0) return runs;
    const uint32_t length = flat.FlatBlockCount() * kFlatBlock;
    runs.push_back({kFlatBase, std::vector<uint8_t>(flat.flatImage.get(), flat.flatImage.get() + length)});
    return runs;
  }
  std::vector<const RomRecord*> records;
  for (const RomRecord& r : rom.records) {
    if (r.length > 0 && uint64_t{r.offset} + r.length <= rom.bytes.size()) records.push_back(&r);
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const RomRecord* a, const RomRecord* b) { return a->address < b->address; });
  for (const RomRecord* r : records) {
    const uint8_t* data = rom.Data(*r);
    const uint64_t end = uint64_t{r->address} + r->length;
    if (!runs.empty()) {
      ImageRun& last = runs.back();
      const uint64_t lastEnd = uint64_t{last.address} + last.bytes.size();
      if (r->address <= lastEnd) {
        // Joins the run (or overlaps it with the same data, as the check
        // made sure): only the part past its end is new.
        if (end > lastEnd) last.bytes.insert(last.bytes.end(), data + (lastEnd - r->address), data + r->length);
        continue;
      }
    }
    runs.push_back({r->address, std::vector<uint8_t>(data, data + r->length)});
  }
  return runs;
}

namespace {

// Our own monitor answers a checksum; a board's own monitor is read back.
bool OffersChecksum(const LoadPass& session) { return session.board.OurMonitor(); }

enum class Verdict { kGoOn, kNotVerifiable, kNoAnswer, kStopped };

struct Verifier {
  LoadPass& session;
  MonitorLink& link;
  const std::vector<ImageRun>& runs;
  int repairs;
  int sectorErases;  // left: our own monitor erases a sector (0x83) to repair it
  // The load programmed the file before this verify (not a check of a flash).
  bool afterProgramming;
  std::vector<FlashRange> differing;
  bool needsErase = false;  // some differing byte has a bit only an erase gives back
  bool unwritten = false;   // some acknowledged block read back unwritten
  bool strayOutside = false;  // the erased parts outside the file hold data
  bool anyRead = false;
  // Pieces compared after their reads, and of those the ones that differed.
  uint32_t chunksCompared = 0;
  uint32_t chunksDiffering = 0;
  std::vector<Chunk> deferred{};
  FlashRange silent{};

  // Of the differing pieces, those that read erased (all 0xFF): what a flash
  // answers where nothing took, so plausibly reads of it.
  uint32_t chunksReadErased = 0;

  static bool ReadsErased(const uint8_t* have, uint32_t length) {
    return std::all_of(have, have + length, [](uint8_t b) { return b == 0xFF; });
  }
  bool ReadsProven() const {
    return session.board.OurMonitor() || chunksCompared > chunksDiffering || chunksReadErased > 0;
  }

  // Calls `part(address, bytes, length)` for the image's bytes inside the sector.
  template <class Part>
  void ForImageIn(const FlashSector& sector, Part part) const {
    for (const ImageRun& run : runs) {
      const uint64_t runEnd = uint64_t{run.address} + run.bytes.size();
      const uint64_t first = std::max<uint64_t>(run.address, sector.first);
      const uint64_t end = std::min<uint64_t>(runEnd, uint64_t{sector.first} + sector.size);
      if (first < end) part(uint32_t(first), run.bytes.data() + (first - run.address), uint32_t(end - first));
    }
  }

  // Erases the sector and programs every byte the image has in it again.
  // False when the erase or a block went unanswered or was refused.
  bool ReprogramSector(const FlashSector& sector) {
    if (EraseSector(link, sector.first) != Answer::kAck) return false;
    // Blocks of whole frames: one frame each on a clean line.
    constexpr uint32_t kBlock = kMaxChunk & ~1u;
    bool ok = true;
    ForImageIn(sector, [&](uint32_t address, const uint8_t* bytes, uint32_t length) {
      for (uint32_t at = 0; ok && at < length; at += kBlock) {
        const uint32_t n = std::min<uint32_t>(kBlock, length - at);
        std::memcpy(session.transferBuffer.get(), bytes + at, n);
        ++session.resends;
        ok = SendBlock(session, address + at, n, session.board.row.writeCommand) == BlockSent::kTaken;
      }
    });
    return ok;
  }

  // The image's bytes in the sector, read back (and repaired) again.
  Verdict VerifySector(const FlashSector& sector) {
    Verdict verdict = Verdict::kGoOn;
    ForImageIn(sector, [&](uint32_t address, const uint8_t* bytes, uint32_t length) {
      if (verdict == Verdict::kGoOn) verdict = ReadBack(address, bytes, length);
    });
    return verdict;
  }

  // Reads the chunk back into `have`, in pieces of the read pace. A piece
  // without a good answer is read again, smaller, while the monitor answers a
  // ping, up to 1 + retries rounds. Before any read has been answered, one
  // round more of the shortest reads tells a monitor that reads (on a line
  // that lost the long answers) from one that does not.
  ChunkRead ReadChunk(const Chunk& c, uint8_t* have) {
    LinePace& pace = session.readPace;
    const int rounds = anyRead ? 1 + std::max(0, session.options.retries) : 2;
    int failedRounds = 0;
    for (uint32_t at = 0; at < c.length;) {
      const uint32_t n = std::min(pace.Piece(), c.length - at);
      const uint32_t repeatsBefore = link.repeatedFrames;
      const int got = ReadMemory(link, c.address + at, static_cast<uint8_t>(n), have + at,
                                 pace.Full() ? kReadAnswerTenths : kSmallReadAnswerTenths);
      session.resends += link.repeatedFrames - repeatsBefore;
      if (got == static_cast<int>(n)) {
        anyRead = true;
        // Answered, but a request that went unanswered first says the line loses.
        if (link.repeatedFrames != repeatsBefore) pace.Lost();
        else pace.Clean();
        at += n;
        failedRounds = 0;
        continue;
      }
      if (got == 0) return ChunkRead::kNoRead;
      if (link.stop().Requested()) return ChunkRead::kNoAnswer;
      if (anyRead) pace.Lost();
      else pace.Smallest();
      if (++failedRounds == rounds) return ChunkRead::kNoAnswer;
      if (anyRead && !StillThereAfterQuiet(session)) return ChunkRead::kNoAnswer;
    }
    return std::memcmp(have, c.want, c.length) == 0 ? ChunkRead::kSame : ChunkRead::kDiffers;
  }

  // Reads a chunk that read differently once more: the same bytes again are
  // the flash; anything else was the line's, and a third read decides.
  ChunkRead ConfirmDifference(const Chunk& c, uint8_t* have) {
    uint8_t again[kChunk];
    const ChunkRead second = ReadChunk(c, again);
    if (second != ChunkRead::kDiffers) return second;
    if (std::memcmp(again, have, c.length) == 0) return ChunkRead::kDiffers;
    std::memcpy(have, again, c.length);
    return ReadChunk(c, have);
  }

  // Reads [address, address + length) back chunk by chunk, programming again
  // what differs while the flash can take it; what only an erase gives back
  // our own monitor erases sector by sector (within the repairs).
  Verdict ReadBack(uint32_t address, const uint8_t* want, uint32_t length) {
    uint8_t have[kChunk];
    for (uint32_t at = 0; at < length;) {
      const Chunk c{address + at, want + at, std::min<uint32_t>(kChunk, length - at)};
      at += c.length;
      ChunkRead read = ReadChunk(c, have);
      // Two bit flips whose changes cancel pass an answer's sum: a difference
      // counts only when a second read shows it too.
      if (read == ChunkRead::kDiffers) read = ConfirmDifference(c, have);
      if (read == ChunkRead::kSame || read == ChunkRead::kDiffers) {
        ++chunksCompared;
        if (read == ChunkRead::kDiffers) ++chunksDiffering;
        if (read == ChunkRead::kDiffers && ReadsErased(have, c.length)) ++chunksReadErased;
      }
      // A board's own monitor's answers count as the flash only once one of
      // them matched the file or read as erased flash; until then a
      // differing piece is put aside and read (and programmed) again after
      // the rest.
      if (read == ChunkRead::kDiffers && !ReadsProven()) {
        deferred.push_back(c);
        continue;
      }
      const bool misplaced = read == ChunkRead::kDiffers && afterProgramming && ReadsUnwritten(have, c);
      const bool programmable = !misplaced && Programmable(have, c);
      for (int round = 0; round < repairs && read == ChunkRead::kDiffers && programmable; ++round) {
        std::memcpy(session.transferBuffer.get(), c.want, c.length);
        ++session.resends;
        if (SendBlock(session, c.address, c.length, session.board.row.writeCommand) == BlockSent::kStopped) break;
        read = ReadChunk(c, have);
        if (read == ChunkRead::kDiffers) read = ConfirmDifference(c, have);
      }
      if (session.board.stop.Requested()) return Verdict::kStopped;
      if (read == ChunkRead::kDiffers && (misplaced || !Programmable(have, c)) && sectorErases > 0 &&
          OffersChecksum(session)) {
        --sectorErases;
        const FlashSector sector = SectorHolding(session.board.row.flashBase, c.address);
        ReprogramSector(sector);
        if (session.board.stop.Requested()) return Verdict::kStopped;
        // The whole sector is read again, what came before this chunk too;
        // this pass goes on after it.
        if (const Verdict v = VerifySector(sector); v != Verdict::kGoOn) return v;
        const uint64_t sectorEnd = uint64_t{sector.first} + sector.size;
        at = uint32_t(std::clamp<uint64_t>(sectorEnd - std::min<uint64_t>(sectorEnd, address), at, length));
        continue;
      }
      if (read == ChunkRead::kNoRead || read == ChunkRead::kNoAnswer) {
        silent = {c.address, c.address + c.length - 1};
        return anyRead || !OffersNoRead() ? Verdict::kNoAnswer : Verdict::kNotVerifiable;
      }
      if (read == ChunkRead::kDiffers) {
        if (misplaced || !Programmable(have, c)) needsErase = true;
        if (misplaced) unwritten = true;
        for (uint32_t i = 0; i < c.length; ++i) {
          if (have[i] != c.want[i]) AddDiffering(differing, c.address + i);
        }
      }
    }
    return Verdict::kGoOn;
  }

  // Whether a monitor that did not answer the first read offers none. Ours
  // always reads, so its silence is a line's or a board's fault. A board's
  // own monitor that answered no read at all is taken to offer none: it
  // never promised a ping that could tell it from one fallen silent.
  bool OffersNoRead() const { return !session.board.OurMonitor(); }

  // A board's own monitor whose every answer differed from the file, and
  // none as an erased flash would, answers something other than reads of
  // this flash (a read command of another meaning, say): its answers are no
  // grounds to program or erase anything.
  bool AnswersLookForeign() const {
    return !session.board.OurMonitor() && chunksCompared > 0 && chunksDiffering == chunksCompared && chunksReadErased == 0;
  }

  // One piece by its checksum; read back only when it differs (or the
  // monitor does not say).
  Verdict ByChecksum(uint32_t address, const uint8_t* want, uint32_t length, bool& offered) {
    uint32_t crc = 0;
    const int r = ChecksumMemory(link, address, length, crc);
    if (session.board.stop.Requested()) return Verdict::kStopped;
    if (r == 1 && crc == Crc32(want, length)) {
      anyRead = true;
      return Verdict::kGoOn;
    }
    if (r == -1 && !anyRead) offered = false;  // not our monitor after all: read everything back
    return ReadBack(address, want, length);
  }
};

// The parts of the erased flash outside the image's runs, when the load
// erased the chip and its extent is known: the kind's window with our own
// monitor (asked for checksums), else the operator's flash range (read back).
std::vector<FlashRange> ErasedPartsToCheck(const LoadPass& session, const std::vector<ImageRun>& runs) {
  if (session.path.erase != LoadPath::Erase::kChip) return {};
  std::optional<FlashRange> extent;
  const TargetKindRow& row = session.board.row;
  if (OffersChecksum(session) && row.FlashWindowKnown()) {
    extent = FlashRange{row.flashBase, row.flashBase + row.flashSize - 1};
  } else if (!OffersChecksum(session) && session.options.flashRange) {
    extent = FlashRange{session.options.flashRange->first, session.options.flashRange->last};
  }
  if (!extent) return {};
  std::vector<FlashRange> parts;
  uint64_t next = extent->first;
  for (const ImageRun& run : runs) {
    const uint64_t runEnd = uint64_t{run.address} + run.bytes.size();
    if (runEnd <= next || run.bytes.empty()) continue;
    if (run.address > extent->last) break;
    if (run.address > next) parts.push_back({uint32_t(next), run.address - 1});
    next = runEnd;
  }
  if (next <= extent->last) parts.push_back({uint32_t(next), extent->last});
  return parts;
}

// Why the differing bytes need more than programming again, for the reason.
std::string DiffersNote(const Verifier& v) {
  if (v.unwritten) {
    return " (acknowledged blocks read back unwritten: they may have been written elsewhere, so the flash needs a "
           "new erase)";
  }
  if (v.strayOutside) return " (data outside the file's ranges, where the erase left the flash empty: the flash needs a new erase)";
  if (v.needsErase) return " (bits only an erase sets again: the flash needs a new erase)";
  return "";
}

VerifyResult ReadFlashBack(LoadPass& session, const RomImage& rom) {
  if (!session.board.monitorRunning || !session.board.link) {
    return Fail(LoadError::kMonitorNotRunning, "the monitor is not running");
  }
  if (FastModeActive(session)) return FastVerify(session, rom);
  if (!session.MonitorReadsBack()) {
    // Nothing promises this monitor a read command: an unknown command's
    // answer could be taken for the flash.
    session.flash.proof = FlashState::Proof::kReadUnknown;
    return Verified::kNotVerifiable;
  }
  const std::vector<ImageRun> runs = ImageRuns(rom);
  const int repairs = session.options.repair ? std::max(0, session.options.retries) : 0;
  const bool afterProgramming = session.flash.kind == FlashState::Kind::kWritten;
  Verifier v{session, *session.board.link, runs, repairs, repairs, afterProgramming, {}};
  bool checksum = OffersChecksum(session);
  // The verdict of one piece as the stage's result; nothing while it goes on.
  const auto ended = [&](Verdict verdict) -> std::optional<VerifyResult> {
    switch (verdict) {
      case Verdict::kGoOn: return std::nullopt;
      case Verdict::kStopped: return Fail(LoadError::kReadsUnanswered, "stopped");
      case Verdict::kNotVerifiable:
        session.flash.proof = FlashState::Proof::kNotVerifiable;
        return VerifyResult{Verified::kNotVerifiable};
      case Verdict::kNoAnswer:
        session.flash.proof = FlashState::Proof::kUnanswered;
        return VerifyResult{Fail(LoadError::kReadsUnanswered,
                                 session.board.link->port.WithLoss("no answer to the read of " + RangeText(v.silent)))};
    }
    return std::nullopt;
  };
  for (const ImageRun& run : runs) {
    const auto size = static_cast<uint32_t>(run.bytes.size());
    for (uint32_t at = 0; at < size; at += kMaxChecksumLength) {
      const uint32_t length = std::min<uint32_t>(kMaxChecksumLength, size - at);
      const Verdict verdict = checksum ? v.ByChecksum(run.address + at, run.bytes.data() + at, length, checksum)
                                       : v.ReadBack(run.address + at, run.bytes.data() + at, length);
      if (auto r = ended(verdict)) return *r;
    }
  }
  if (v.AnswersLookForeign()) {
    session.flash.proof = FlashState::Proof::kForeignReads;
    return Fail(LoadError::kForeignReads,
                "every piece read back differs from the ROM file: the monitor's answers to reads (0x80) do not look "
                "like this flash, so nothing was erased or programmed again for them");
  }
  // The reads proved to be reads: the pieces put aside get their repairs.
  const std::vector<Chunk> deferred = std::move(v.deferred);
  v.deferred.clear();
  for (const Chunk& c : deferred) {
    if (auto r = ended(v.ReadBack(c.address, c.want, c.length))) return *r;
  }
  // What the chip erase left outside the file reads erased, where the extent
  // is known and a check of it is proportionate: our monitor's checksums
  // over its chip's window, a board's own monitor's reads over the flash
  // range the operator gave. A sector erased to repair it is checked again.
  // (A monitor of ours that answered no checksum gets no chip read back.)
  const bool proportionate = afterProgramming && (checksum || !OffersChecksum(session));
  const std::vector<FlashRange> outside = proportionate ? ErasedPartsToCheck(session, runs) : std::vector<FlashRange>{};
  if (!outside.empty()) {
    const std::vector<uint8_t> erased(kMaxChecksumLength, 0xFF);
    for (int erasesBefore = -1; erasesBefore != v.sectorErases;) {
      erasesBefore = v.sectorErases;
      const size_t differingBefore = v.differing.size();
      for (const FlashRange& part : outside) {
        for (uint64_t at = part.first; at <= part.last; at += kMaxChecksumLength) {
          const auto length = static_cast<uint32_t>(std::min<uint64_t>(kMaxChecksumLength, uint64_t{part.last} + 1 - at));
          const Verdict verdict = checksum ? v.ByChecksum(uint32_t(at), erased.data(), length, checksum)
                                           : v.ReadBack(uint32_t(at), erased.data(), length);
          if (auto r = ended(verdict)) return *r;
        }
      }
      if (v.sectorErases != erasesBefore) v.differing.resize(differingBefore);  // read again
      else if (v.differing.size() != differingBefore) v.strayOutside = true;
    }
  }
  if (!v.differing.empty()) {
    // A check of a flash this pass never erased or wrote says only what it found.
    const bool untouched = session.flash.kind == FlashState::Kind::kUntouched;
    session.flash.kind = untouched ? FlashState::Kind::kFoundDiffering : FlashState::Kind::kDiffers;
    session.flash.differences = RangesText(v.differing);
    session.flash.needsErase = v.needsErase;
    uint64_t bytes = 0;
    for (const FlashRange& r : v.differing) bytes += uint64_t{r.last} - r.first + 1;
    return Fail(LoadError::kDiffers, std::to_string(bytes) + " bytes differ from the ROM file at " +
                                      session.flash.differences +
                                      DiffersNote(v));
  }
  // Nothing read outside the file after a chip erase: the file's ranges hold
  // it, and the rest of the flash was not looked at.
  const bool erasedPartsUnread = afterProgramming && outside.empty() && session.path.erase == LoadPath::Erase::kChip &&
                                 !session.board.OurMonitor();
  session.flash.proof = erasedPartsUnread ? FlashState::Proof::kVerifiedInFile : FlashState::Proof::kVerified;
  return Verified::kMatches;
}

}  // namespace

VerifyResult VerifyFlash(LoadPass& session, const RomImage& rom) {
  VerifyResult r = ReadFlashBack(session, rom);
  // A read-back the operator stopped proved nothing, whatever it had read.
  if (!r.ok() && session.board.stop.Requested() && session.flash.kind == FlashState::Kind::kWritten) {
    session.flash.proof = FlashState::Proof::kStopped;
  }
  return r;
}

}  // namespace vadra
