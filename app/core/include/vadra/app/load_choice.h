#pragma once
// What the port window (or the command line) chose for one board, and the
// parts of it each layer below is given: the protocol its board link's
// settings, the load its options. The rest (the ROM input, the flash range,
// the simulated board) is decided here, before a port opens.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vadra/kinds/target_kinds.h"
#include "vadra/link/port_driver.h"
#include "vadra/load/load_pass.h"
#include "vadra/protocol/board_link.h"
#include "vadra/rom/rom_format.h"

namespace vadra {

// The board link's settings (port, kind, monitor rate and image, driver)
// and the load's options (retries, verify, repair, fast) as the operator
// set them, and what is decided here.
struct LoadChoice : BoardLinkSettings, LoadOptions {
  // The port leads to the in-process simulated board, where a kind's
  // stand-in monitor image may run. On every other port a kind whose carried
  // image is a stand-in needs the board's own monitor.
  bool simulatedBoard = false;
  // The flash window (LoadOptions::flashRange): data outside it are refused
  // before the port opens (on kinds 1 to 8 besides the chip's).
  // How the ROM file is read: its format (recognised from its content by
  // default) and a binary image's base address.
  RomInput romInput;
};

BoardLinkSettings LinkSettingsOf(const LoadChoice& choice);
LoadOptions LoadOptionsOf(const LoadChoice& choice);

// False with the reason for a choice no load can be made from.
bool ValidChoice(const LoadChoice& choice, std::string& reason);

// True when the choice would run a kind's stand-in monitor image on a real
// board: kinds 9 and 10 need the board's own monitor anywhere but on the
// in-process simulated board.
bool NeedsBoardsOwnMonitor(const LoadChoice& choice);

// False with the reason, in the command line's words, for a choice
// NeedsBoardsOwnMonitor finds wanting. The windows say it in their own
// terms at the port window's OK.
bool MonitorChoiceUsable(const LoadChoice& choice, std::string& reason);

}  // namespace vadra
