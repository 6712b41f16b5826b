#include <cstring>
#include <memory>

#include "load_common.h"
#include "target_access.h"
#include "vadra/image/flash_program.h"
#include "vadra/image/monitor_download.h"
#include "vadra/image/flat_image.h"
#include "vadra/image/record_reader.h"
#include "vadra/image/rom_check.h"
#include "vadra/image/transfer_buffer.h"
#include "vadra/link/stop.h"

namespace vadra {

using namespace load_detail;

int WriteBlock(uint32_t address, uint16_t length) {
  if (length == 0) return 0;
  if (!targetLink) return -1;
  BrontalIO& link = *targetLink;
  const int r = FlashWriteCommand(targetKind) == 0x89
                    ? WriteFlashAlt(link, address, length, transferBuffer, 8)
                    : WriteFlash(link, address, length, transferBuffer, 8);
  // A NAK is an answer to the frame layer, but here it means the flash did
  // not take the bytes.
  if (r == 0 && link.nakedChunks != 0) return -1;
  return r;
}

namespace {

int BlockFailed(uint32_t address, uint32_t length) {
  const bool naked = targetLink && targetLink->nakedChunks != 0;
  return Fail(-1, "flash block at " + Hex(address) + " (" + std::to_string(length) + " bytes): " +
                      (StopRequested() ? "stopped"
                       : naked         ? "the target did not program it (NAK)"
                                       : "no answer"));
}

int ProgramFlat(const char* path) {
  // Kind 8 programs the flat image the load thread read. An image that did
  // not load, or loaded only up to a faulty line, must not pass for a
  // programmed ROM file.
  if (!flatImage) return Fail(-151, std::string(path ? path : "ROM file") + ": not loaded");
  if (path) {
    const RomCheck check = CheckRomFile(path, 8);
    if (!check.ok) {
      FreeFlatImage();
      return Fail(check.error.line == 0 ? -151 : -102, std::string(path) + ": " + FormatRomCheckError(check));
    }
  }
  uint32_t address = 0;
  while (NextFlatBlock(address, transferBuffer) == 1) {
    if (StopRequested() || WriteBlock(address, kFlatBlock) != 0) {
      FreeFlatImage();
      return BlockFailed(address, kFlatBlock);
    }
    ++progressCount;
    ToggleLamp();
    ShowProgress(progressCount);
  }
  FreeFlatImage();
  return 0;
}

int ProgramRecords(const char* path) {
  auto reader = std::make_unique<SXFILE_T>(path);
  if (reader->Failed()) {
    return Fail(-151, std::string(path) + ": " + (reader->StopError().empty() ? "cannot be opened"
                                                                           : reader->StopError().Text()));
  }
  // The largest block: a record over 220 bytes at a block's start takes one
  // more record before it is written.
  static_assert(2 * kMaxRecordData <= kTransferBufferSize);

  uint32_t start = 0, length = 0, expected = 0;
  auto writeFails = [&]() { return StopRequested() || WriteBlock(start, uint16_t(length)) != 0; };
  int recordLength = 0;
  uint32_t address = 0;
  for (;;) {
    // A new block: its first record is not tested on its own.
    if (reader->ReadRecord(address, recordLength, transferBuffer) != 0) break;
    ++progressCount;
    start = address;
    length = uint32_t(recordLength);
    expected = start + length;
    bool blockDone = false;
    while (!blockDone) {
      if (reader->ReadRecord(address, recordLength, transferBuffer + length) != 0) {
        if (reader->StopKind() == RecordStop::kError) break;  // judged below, nothing sent
        if (writeFails()) return BlockFailed(start, length);
        break;
      }
      ++progressCount;
      if (address != expected) {
        if (writeFails()) return BlockFailed(start, length);
        std::memmove(transferBuffer, transferBuffer + length, size_t(recordLength));
        start = address;
        length = 0;
        expected = address;
        ToggleLamp();
      }
      length += uint32_t(recordLength);
      expected += uint32_t(recordLength);
      if (length > kBlockThreshold) {
        if (writeFails()) return BlockFailed(start, length);
        ToggleLamp();
        blockDone = true;
      } else if ((progressCount + 1) % 100 == 0) {
        ShowProgress(progressCount);
      }
    }
    if (!blockDone) break;
  }
  if (reader->StopKind() == RecordStop::kError) {
    // The reader gives the same -1 for a faulty line as for the end of the
    // records; a file that did not read cleanly is not a programmed file.
    return Fail(-102, std::string(path) + ": " + reader->StopError().Text());
  }
  return 0;
}

}  // namespace

int ProgramRomFile(const char* path) {
  ClearReason();
  if (!monitorRunning || !targetLink) return Fail(1, "the monitor is not running");
  progressCount = 0;
  int r = 0;
  if (targetKind == 8) {
    r = ProgramFlat(path);
  } else {
    if (!path) return Fail(-151, "no ROM file");
    r = ProgramRecords(path);
  }
  if (r != 0) return r;
  ShowProgressMaximum();
  EnableRestart();
  return 0;
}

}  // namespace vadra
