#pragma once
// One board as the protocol reaches it: the port and its driver, the kind's
// row and target tables, the monitor link once connected, and whose monitor
// runs there. Made per load from what the operator chose; nothing of it is
// process-wide, so several run side by side, one per board and thread.
#include <cstdint>
#include <memory>
#include <string>

#include "vadra/kinds/target_kinds.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/stop.h"
#include "vadra/protocol/chip_eraser.h"
#include "vadra/protocol/monitor_link.h"
#include "vadra/protocol/target_tables.h"

namespace vadra {

// What the protocol uses of the operator's choice.
struct BoardLinkSettings {
  std::string port = "COM1";  // a name of portNames or a device path
  int16_t kind = kDefaultKind;
  int32_t monitorBaud = 9600;  // the rate a running monitor is expected at
  // A board's own monitor in the carried form; null: the kind's carried image.
  std::shared_ptr<const std::string> monitorImage;
  // Makes the port's driver; empty: the platform default.
  PortDriverFactory driverFactory;
};

// Whose monitor the board runs once the download is done. Ours is a carried
// image of kinds 1 to 8: we wrote every command it answers and prove each on
// the 68000 interpreter, so the loader may ask it anything it offers (pings,
// checksums, the fast stage). The board's own (kinds 9 and 10 always, kinds
// 1 to 8 given a monitor file) is sent the protocol's commands and nothing a
// real board could trip on: a load never depends on a reply the protocol
// does not promise from it.
enum class MonitorOrigin : uint8_t { kOurs, kBoards };

MonitorOrigin MonitorOriginOf(const BoardLinkSettings& settings, const TargetKindRow& row);

class BoardLink {
 public:
  // The settings' kind must have a row of the kind table. Makes the target
  // tables for it; the link is acquired by ConnectTarget.
  BoardLink(BoardLinkSettings settings, const StopRequest& stop);
  ~BoardLink();
  BoardLink(const BoardLink&) = delete;
  BoardLink& operator=(const BoardLink&) = delete;

  const BoardLinkSettings settings;
  const TargetKindRow& row;
  const MonitorOrigin monitorOrigin;
  const StopRequest& stop;

  TargetTables tables;
  int32_t monitorBaud;  // WakeTarget overwrites it, as the handshake found the line
  // The link and the eraser bound to it; ConnectTarget replaces both.
  std::unique_ptr<MonitorLink> link;
  std::unique_ptr<ChipEraser> chipEraser;
  // The monitor answers and the line runs at its rate.
  bool monitorRunning = false;

  bool OurMonitor() const { return monitorOrigin == MonitorOrigin::kOurs; }
  // The monitor image text the download walks.
  const char* MonitorImageText() const;
  // Destroys the eraser and the link (closing the port).
  void Release();
};

}  // namespace vadra
