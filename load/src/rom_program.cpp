#include "vadra/load/fast_mode.h"
#include "block_send.h"
#include "load_text.h"
#include "vadra/load/block_assembler.h"
#include "vadra/load/flash_program.h"
#include "vadra/rom/flat_image.h"

namespace vadra {

using load_text::Hex;

namespace {

BlockSent WriteBlockAs(LoadPass& session, uint32_t address, uint16_t length) {
  if (length == 0) return BlockSent::kTaken;
  if (session.board.stop.Requested()) return BlockSent::kStopped;
  // A NAK is an answer to the frame layer, but here it means the flash did
  // not take the bytes.
  const BlockSent sent = SendBlock(session, address, length, session.board.row.writeCommand);
  if (sent == BlockSent::kTaken) session.bytesProgrammed += length;
  return sent;
}

}  // namespace

int WriteBlock(LoadPass& session, uint32_t address, uint16_t length) {
  return WriteBlockAs(session, address, length) == BlockSent::kTaken ? 0 : -1;
}

namespace {

// Writes one block; remembers a failed one and why.
struct BlockWriter {
  LoadPass& session;
  bool failed = false;
  uint32_t failedAt = 0, failedLength = 0;
  BlockSent why = BlockSent::kTaken;

  bool operator()(uint32_t start, uint32_t length) {
    why = WriteBlockAs(session, start, uint16_t(length));
    if (why == BlockSent::kTaken) return true;
    failed = true;
    failedAt = start;
    failedLength = length;
    return false;
  }
};

ProgramResult BlockFailed(LoadPass& session, const BlockWriter& w) {
  session.flash.firstUnwritten = w.failedAt;
  const std::string why = w.why == BlockSent::kRefused ? "the target did not program it (NAK), sent " +
                                                             std::to_string(1 + session.options.retries) + " times"
                                                       : BlockSentText(w.why, session);
  return Fail(LoadError::kBlockFailed,
              "flash block at " + Hex(w.failedAt) + " (" + std::to_string(w.failedLength) + " bytes): " + why);
}

ProgramResult ProgramFlat(LoadPass& session, const RomImage& rom) {
  FlatImage flat;
  DecodeError why;
  if (!flat.LoadFlatImage(rom, &why)) return Fail(LoadError::kFileFaulty, rom.path + ": " + why.Text());
  session.flash.total = uint64_t{flat.FlatBlockCount()} * kFlatBlock;
  BlockWriter write{session};
  uint32_t address = 0;
  while (flat.NextFlatBlock(address, session.transferBuffer.get()) == 1) {
    if (!write(address, kFlatBlock)) return BlockFailed(session, write);
    ++session.progressCount;
    session.ToggleActivityLamp();
    session.ShowProgress(session.progressCount);
  }
  return {};
}

ProgramResult ProgramRecords(LoadPass& session, const RomImage& rom) {
  session.flash.total = 0;
  for (const RomRecord& r : rom.records) session.flash.total += r.length;
  BlockWriter write{session};
  BlockAssembler blocks(session.transferBuffer.get(), BlockAssembler::FirstRecord::kUntested, std::ref(write));
  for (const RomRecord& r : rom.records) {
    ++session.progressCount;
    if (!blocks.Add(r.address, rom.Data(r), r.length)) break;
    // The lamp blinks once a block written; the bar moves every hundredth
    // record that neither began a block nor filled one.
    for (int i = 0; i < blocks.blocksWritten(); ++i) session.ToggleActivityLamp();
    if (!blocks.beganUntested() && !blocks.closedFull() && (session.progressCount + 1) % 100 == 0) {
      session.ShowProgress(session.progressCount);
    }
  }
  if (!write.failed) blocks.Finish();
  if (write.failed) return BlockFailed(session, write);
  return {};
}

}  // namespace

ProgramResult ProgramRomFile(LoadPass& session, const RomImage& rom) {
  if (!session.board.monitorRunning || !session.board.link) {
    return Fail(LoadError::kMonitorNotRunning, "the monitor is not running");
  }
  if (rom.romPath != session.board.row.romPath) {
    return Fail(LoadError::kFileFaulty, rom.path + ": read for another kind of target");
  }
  if (FastModeActive(session)) return FastProgram(session, rom);
  session.progressCount = 0;
  const uint64_t before = session.bytesProgrammed;
  const ProgramResult r =
      rom.romPath == RomPath::kFlat ? ProgramFlat(session, rom) : ProgramRecords(session, rom);
  // What the board now holds: a write that failed before the first block
  // took leaves it as the erase left it.
  session.flash.written = session.bytesProgrammed - before;
  if (r.ok()) {
    session.flash.kind = FlashState::Kind::kWritten;
  } else if (session.flash.written > 0) {
    session.flash.kind = FlashState::Kind::kPartlyWritten;
  }
  if (!r.ok()) return r;
  session.ShowProgressMaximum();
  session.EnableRestart();
  return r;
}

}  // namespace vadra
