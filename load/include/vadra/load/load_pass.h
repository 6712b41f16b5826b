#pragma once
// One load's pass over a board: the board link it speaks through, how the
// operator wants it loaded, and what the stages keep between them (the block
// being written, the counts, what the flash now holds, the fast stage's line).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vadra/kinds/target_kinds.h"
#include "vadra/protocol/board_link.h"
#include "vadra/protocol/line_pace.h"

namespace vadra {

// How the operator wants the board loaded.
struct LoadOptions {
  // A download or programming block refused (NAK) is sent again, as it was,
  // up to this many more times (an unanswered frame gets the frame layer's
  // five sendings); also the rounds verify programs a differing range again.
  int retries = 3;
  // Programming is followed by reading the flash back, through a monitor
  // whose read command is known (ours, and the 68000 family's own).
  bool verify = true;
  // Also read back through a board's own monitor whose read command no one
  // has promised (kinds 9 and 10): the operator knows this monitor reads.
  bool verifyUnknownRead = false;
  // Verify programs again what differs where the flash can take it; false:
  // it only compares (a check of a board's flash that must not change it).
  bool repair = true;
  // A board's own monitor's flash that verify found needing an erase is
  // erased whole and programmed again (within `retries`). Our own monitor
  // always may; a monitor we did not write only when the operator says so.
  bool chipEraseRepair = false;
  // With our own monitor on the board, a load streams its blocks to the
  // monitor's fast stage when the monitor offers one; false: always the
  // protocol's own path.
  bool fast = true;
  // The fast stage erases and streams every sector the file touches, also
  // those that already hold its bytes.
  bool full = false;
  // The board's flash window as the operator states it: the ROM file's data
  // must lie inside it, and after a chip erase verify reads its parts outside
  // the file as erased (where the kind's window is not known).
  std::optional<AddressWindow> flashRange;
};

// What monitor download and programming show on the loader window: the
// activity lamp, the progress bar's position and maximum, and the Restart
// Receiver button. Without one the calls go nowhere (tests, tools).
class LoadView {
 public:
  virtual ~LoadView() = default;
  // Blinks the "Up Load in Progress" lamp.
  virtual void ToggleActivityLamp() = 0;
  // Sets the progress bar's position and repaints it before returning.
  virtual void SetProgressPosition(int32_t position) = 0;
  virtual int32_t ProgressMaximum() const = 0;
  virtual void EnableRestartButton() = 0;
  // Every sector the load touches is now erased: a load whose sectors are
  // erased as programming reaches them says so only here.
  virtual void FlashErased() {}
  // One line for the operator on how the load goes on ("Monitor download
  // failed on a line that lost frames: ...").
  virtual void ShowNote(const std::string& /*text*/) {}
};

inline constexpr uint32_t kTransferBufferSize = 32768;

// What the board's flash holds after what this pass did to it.
struct FlashState {
  enum class Kind : uint8_t {
    kUntouched,      // no erase was sent
    kEraseFailed,    // an erase was sent and not confirmed: it may be partly erased
    kErased,         // erased, nothing written
    kPartlyWritten,  // `written` of `total` bytes, up to `firstUnwritten`
    kWritten,        // every byte of the ROM image
    kDiffers,        // written, but read back different at `differences`
    kFoundDiffering,  // nothing written: read back, it differs at `differences` (a check of the flash)
  };
  // What reading the flash back found, for kWritten.
  enum class Proof : uint8_t {
    kNone,
    kVerified,
    // The file's ranges read back right; what the erase left outside them
    // was not checked (a board's own monitor, no flash range given).
    kVerifiedInFile,
    kNotVerifiable,  // the monitor answered no read
    kUnanswered,     // the reads went unanswered part way
    kReadUnknown,    // no read was sent: this monitor's read command is not known
    kForeignReads,   // the read answers do not look like this flash at all
    kStopped,        // the read-back was stopped before it ended
  };

  FlashState(Kind k = Kind::kUntouched, uint64_t writtenBytes = 0, uint64_t totalBytes = 0,
             uint32_t firstUnwrittenAddress = 0)
      : kind(k), written(writtenBytes), total(totalBytes), firstUnwritten(firstUnwrittenAddress) {}

  Kind kind;
  uint64_t written;
  uint64_t total;
  uint32_t firstUnwritten;
  Proof proof = Proof::kNone;
  std::string differences;  // kDiffers: "0xC00010..0xC0001F, 0xC00200"
  bool needsErase = false;  // kDiffers: some bit there only an erase sets again

  // "flash untouched", "flash erased, nothing written", "flash partly
  // written: 4096 of 32768 bytes, first unwritten address 0xC01000", ...
  std::string Text() const;
  // Why nothing proved the flash, by `proof`: "not verified (the monitor
  // offers no read)" (also where no verify ran), "not verified (this
  // monitor's read command is not known)", ...
  std::string NotVerifiedText() const;
};

// The way a pass went on the board, for its report: what answered, how the
// flash was erased and how the file went to it.
struct LoadPath {
  // kOurMonitorRunning: our monitor, left running by a load cut off, and
  // the load went on through it.
  enum class Found : uint8_t { kNothing, kBootFirmware, kMonitorRunning, kOurMonitorRunning };
  enum class Erase : uint8_t { kNone, kChip, kSectors };
  enum class Programming : uint8_t { kNone, kProtocol, kFastStage };
  Found found = Found::kNothing;
  Erase erase = Erase::kNone;
  Programming programming = Programming::kNone;
  // Our monitor's fast stage was wanted and not taken: why ("the monitor
  // offers no fast stage").
  std::string fastStageNotTaken;
  // The monitor download was to take the first stage and went otherwise:
  // how ("first stage did not answer: the monitor was downloaded whole at
  // 9600 baud"). Empty when it went as planned or was not wanted.
  std::string firstStageNote;
  // The sectors the fast stage erased (first addresses), in the order erased.
  std::vector<uint32_t> sectorsErased;
  // The sectors the file touches, and those of them that already held its
  // bytes (left as they were), on the fast stage's first pass.
  uint32_t sectorsTouched = 0;
  uint32_t sectorsHeld = 0;
};

// The board's fast stage and its line, once the erase started it.
struct FastStageRun;

class LoadPass {
 public:
  LoadPass(BoardLinkSettings settings, const StopRequest& stop, LoadOptions options, LoadView* view = nullptr);
  ~LoadPass();
  LoadPass(const LoadPass&) = delete;
  LoadPass& operator=(const LoadPass&) = delete;

  BoardLink board;
  const LoadOptions options;
  LoadView* const view;

  // The block being written, assembled from its first byte.
  std::unique_ptr<uint8_t[]> transferBuffer;
  // Records or blocks handled in the current stage: the progress bar's position.
  int32_t progressCount = 0;
  // Bytes the target confirmed into flash since the pass was made.
  uint64_t bytesProgrammed = 0;
  // Frames sent again after a NAK or silence since the pass was made.
  uint32_t resends = 0;
  // How much one data frame and one read carry on this line now.
  LinePace framePace{kMaxChunk, kSmallestPiece};
  // Reads stay even, so that a piece programmed again is whole flash words.
  LinePace readPace{kMaxReadCount & ~1u, kSmallestPiece};
  FlashState flash;
  LoadPath path;
  // The erase is followed by programming this pass's ROM image (not an
  // erase on its own): the erase may leave the sectors to the programming.
  bool programmingFollows = false;
  // Declared after the board: it speaks through the board's link, so it goes first.
  std::unique_ptr<FastStageRun> fastStage;

  // Reading the flash back may be sent to this monitor: ours, one of a
  // family known to read, or one the operator vouches for.
  bool MonitorReadsBack() const;

  // Drops the fast stage's line and the board's link (closing the port).
  void Release();

  // The view calls, each a no-op without a view.
  void ToggleActivityLamp() const;
  void ShowProgress(int32_t position) const;
  void ShowProgressMaximum() const;
  void EnableRestart() const;
  void ShowFlashErased() const;
  void ShowNote(const std::string& text) const;
};

}  // namespace vadra
