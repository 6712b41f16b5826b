#pragma once
// One board's load: everything the stages of one load need, owned by one
// object made from the operator's choice. Nothing of it is process-wide, so
// several sessions run side by side, one per board and thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vadra/rom/rom_format.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/stop.h"
#include "vadra/protocol/monitor_link.h"
#include "vadra/protocol/chip_eraser.h"
#include "vadra/protocol/line_pace.h"
#include "vadra/protocol/target_tables.h"

namespace vadra {

// What the port window (or the command line) chose for one board.
struct LoadChoice {
  std::string port = "COM1";  // a name of portNames or a device path
  int16_t kind = kDefaultKind;
  int32_t monitorBaud = 9600;  // the rate a running monitor is expected at
  // A board's own monitor in the carried form (monitor_override.h); null:
  // the kind's carried image.
  std::shared_ptr<const std::string> monitorImage;
  // Makes the port's driver; empty: the platform default.
  PortDriverFactory driverFactory;
  // The port leads to the in-process simulated board, where a kind's
  // stand-in monitor image may run. On every other port a kind whose carried
  // image is a stand-in needs the board's own monitor.
  bool simulatedBoard = false;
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
  // The board's flash window as the operator states it: data outside it
  // are refused before the port opens (on kinds 1 to 8 besides the chip's).
  std::optional<AddressWindow> flashRange;
  // With our own monitor on the board, a load streams its blocks to the
  // monitor's fast stage when the monitor offers one; false: always the
  // protocol's own path.
  bool fast = true;
  // How the ROM file is read: its format (recognised from its content by
  // default) and a binary image's base address.
  RomInput romInput;
};

// Whose monitor the board runs once the download is done. Ours is a carried
// image of kinds 1 to 8: we wrote every command it answers and prove each on
// the 68000 interpreter, so the loader may ask it anything it offers (pings,
// checksums, the fast stage). The board's own (kinds 9 and 10 always, kinds
// 1 to 8 given a monitor file) is sent the protocol's commands and nothing a
// real board could trip on: a load never depends on a reply the protocol
// does not promise from it.
enum class MonitorOrigin : uint8_t { kOurs, kBoards };

MonitorOrigin MonitorOriginOf(const LoadChoice& choice, const TargetKindRow& row);

// What another layer keeps in a session for as long as its link lives (the
// line to the board's fast stage).
struct SessionPart {
  virtual ~SessionPart() = default;
};

// False with the reason when the choice would run a kind's stand-in monitor
// image on a real board: kinds 9 and 10 need the board's own monitor
// anywhere but on the in-process simulated board.
bool MonitorChoiceUsable(const LoadChoice& choice, std::string& reason);

// What monitor download and programming show on the loader window: the
// activity lamp, the progress bar's position and maximum, and the Restart
// Receiver button. Without one the calls go nowhere (tests, tools).
class LoadView {
 public:
  virtual ~LoadView() = default;
  // Blinks the "Up Load in Progress" lamp (Shape5).
  virtual void ToggleActivityLamp() = 0;
  // Sets ProgressBar1's position and repaints it before returning.
  virtual void SetProgressPosition(int32_t position) = 0;
  virtual int32_t ProgressMaximum() const = 0;
  // Enables Button6.
  virtual void EnableRestartButton() = 0;
  // Every sector the load touches is now erased: a load whose sectors are
  // erased as programming reaches them says so only here.
  virtual void FlashErased() {}
};

inline constexpr uint32_t kTransferBufferSize = 32768;

// What the board's flash holds after what this session did to it.
struct FlashState {
  enum class Kind : uint8_t {
    kUntouched,      // no erase was sent
    kEraseFailed,    // an erase was sent and not confirmed: it may be partly erased
    kErased,         // erased, nothing written
    kPartlyWritten,  // `written` of `total` bytes, up to `firstUnwritten`
    kWritten,        // every byte of the ROM image
    kDiffers,        // written, but read back different at `differences`
  };
  // What reading the flash back found, for kWritten.
  enum class Proof : uint8_t {
    kNone,
    kVerified,
    kNotVerifiable,  // the monitor answered no read
    kUnanswered,     // the reads went unanswered part way
    kReadUnknown,    // no read was sent: this monitor's read command is not known
    kForeignReads,   // the read answers do not look like this flash at all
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
};

class TargetSession {
 public:
  // The choice's kind must have a row of the kind table (ValidChoice). Makes
  // the target tables for it; the link is acquired by ConnectTarget.
  TargetSession(LoadChoice choice, const StopRequest& stop, LoadView* view = nullptr);
  ~TargetSession();
  TargetSession(const TargetSession&) = delete;
  TargetSession& operator=(const TargetSession&) = delete;

  // False with the reason for a choice no session can be made from.
  static bool ValidChoice(const LoadChoice& choice, std::string& reason);

  const LoadChoice choice;
  const TargetKindRow& row;
  const MonitorOrigin monitorOrigin;
  const StopRequest& stop;
  LoadView* const view;

  TargetTables tables;
  int32_t monitorBaud;  // WakeTarget overwrites it, as the handshake found the line
  // The link and the eraser bound to it; ConnectTarget replaces both.
  std::unique_ptr<MonitorLink> targetLink;
  std::unique_ptr<ChipEraser> chipEraser;
  // The monitor answers and the line runs at its rate.
  bool monitorRunning = false;
  // The block being written, assembled from its first byte.
  std::unique_ptr<uint8_t[]> transferBuffer;
  // Records or blocks handled in the current pass: the progress bar's position.
  int32_t progressCount = 0;
  // Bytes the target confirmed into flash since the session was made.
  uint64_t bytesProgrammed = 0;
  // Frames sent again after a NAK or silence since the session was made.
  uint32_t resends = 0;
  // How much one data frame and one read carry on this line now.
  LinePace framePace{kMaxChunk, kSmallestPiece};
  // Reads stay even, so that a piece programmed again is whole flash words.
  LinePace readPace{kMaxReadCount & ~1u, kSmallestPiece};
  FlashState flash;
  // The erase is followed by programming this session's ROM image (not an
  // erase on its own): the erase may leave the sectors to the programming.
  bool programmingFollows = false;
  // The fast stage's line, once the erase has started it (image/load).
  std::unique_ptr<SessionPart> fastStage;

  bool OurMonitor() const { return monitorOrigin == MonitorOrigin::kOurs; }
  // Reading the flash back may be sent to this monitor: ours, one of a
  // family known to read, or one the operator vouches for.
  bool MonitorReadsBack() const;

  // The monitor image text the download walks.
  const char* MonitorImageText() const;

  // Destroys chipEraser and targetLink (closing the port).
  void ReleaseTarget();

  // The view calls, each a no-op without a view.
  void ToggleActivityLamp() const;
  void ShowProgress(int32_t position) const;
  void ShowProgressMaximum() const;
  void EnableRestart() const;
  void ShowFlashErased() const;
};

}  // namespace vadra
