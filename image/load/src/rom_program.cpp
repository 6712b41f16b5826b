#include "load_text.h"
#include "vadra/image/block_assembler.h"
#include "vadra/image/flash_program.h"
#include "vadra/image/flat_image.h"

namespace vadra {

using load_text::Hex;

int WriteBlock(TargetSession& session, uint32_t address, uint16_t length) {
  if (length == 0) return 0;
  if (!session.targetLink) return -1;
  BrontalIO& link = *session.targetLink;
  const int r = SendDataCommand(link, address, length, session.transferBuffer.get(), 8,
                                session.row.writeCommand);
  // A NAK is an answer to the frame layer, but here it means the flash did
  // not take the bytes.
  if (r == 0 && link.nakedChunks != 0) return -1;
  if (r == 0) session.bytesProgrammed += length;
  return r;
}

namespace {

ProgramResult BlockFailed(TargetSession& session, uint32_t address, uint32_t length) {
  session.flash.firstUnwritten = address;
  const bool naked = session.targetLink && session.targetLink->nakedChunks != 0;
  return {ProgramCode::kBlockFailed,
          "flash block at " + Hex(address) + " (" + std::to_string(length) + " bytes): " +
              (session.stop.Requested() ? "stopped"
               : naked                 ? "the target did not program it (NAK)"
                                       : "no answer")};
}

// Writes one block unless a stop stands; remembers a failed one.
struct BlockWriter {
  TargetSession& session;
  bool failed = false;
  uint32_t failedAt = 0, failedLength = 0;

  bool operator()(uint32_t start, uint32_t length) {
    if (!session.stop.Requested() && WriteBlock(session, start, uint16_t(length)) == 0) return true;
    failed = true;
    failedAt = start;
    failedLength = length;
    return false;
  }
};

ProgramResult ProgramFlat(TargetSession& session, const RomImage& rom) {
  FlatImage flat;
  DecodeError why;
  if (!flat.LoadFlatImage(rom, &why)) return {ProgramCode::kFileFaulty, rom.path + ": " + why.Text()};
  session.flash.total = uint64_t{flat.FlatBlockCount()} * kFlatBlock;
  BlockWriter write{session};
  uint32_t address = 0;
  while (flat.NextFlatBlock(address, session.transferBuffer.get()) == 1) {
    if (!write(address, kFlatBlock)) return BlockFailed(session, address, kFlatBlock);
    ++session.progressCount;
    session.ToggleActivityLamp();
    session.ShowProgress(session.progressCount);
  }
  return ProgramCode::kProgrammed;
}

ProgramResult ProgramRecords(TargetSession& session, const RomImage& rom) {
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
  if (write.failed) return BlockFailed(session, write.failedAt, write.failedLength);
  return ProgramCode::kProgrammed;
}

}  // namespace

ProgramResult ProgramRomFile(TargetSession& session, const RomImage& rom) {
  if (!session.monitorRunning || !session.targetLink) {
    return {ProgramCode::kMonitorNotRunning, "the monitor is not running"};
  }
  if (rom.romPath != session.row.romPath) {
    return {ProgramCode::kFileFaulty, rom.path + ": read for another kind of target"};
  }
  session.progressCount = 0;
  const uint64_t before = session.bytesProgrammed;
  const ProgramResult r =
      rom.romPath == RomPath::kFlat ? ProgramFlat(session, rom) : ProgramRecords(session, rom);
  // What the board now holds: a write that failed before the first block
  // took leaves it as the erase left it.
  session.flash.written = session.bytesProgrammed - before;
  if (r.code == ProgramCode::kProgrammed) {
    session.flash.kind = FlashState::Kind::kWritten;
  } else if (session.flash.written > 0) {
    session.flash.kind = FlashState::Kind::kPartlyWritten;
  }
  if (r.code != ProgramCode::kProgrammed) return r;
  session.ShowProgressMaximum();
  session.EnableRestart();
  return r;
}

}  // namespace vadra
