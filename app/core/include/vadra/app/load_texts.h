#pragma once
// The windows' own lines of text beside the status line: the numbers under
// the bar, the hint before the first Start, the ROM file's check, and the
// fatal-error window's message. Pure functions of what the controller and
// the check report, in UTF-8, shared by every front end.
#include <cstdint>
#include <string>

#include "vadra/app/loader_view.h"
#include "vadra/rom/rom_check.h"

namespace vadra {

// The fatal-error window's message, each line ended by CR LF as the window
// has always carried it.
inline constexpr const char kFatalErrorText[] =
    " FATAL ERROR !!!\r\n"
    "Kormix excesses number of attempts allowed.\r\n"
    " Please re-cycle power on the targer,\r\n"
    " and restart Kormix again.\r\n";

// The file choosers' patterns: which format a ROM file holds is told by its
// content, not its name.
inline constexpr const char kRomFilePatterns[] = "*.rom *.s19 *.s28 *.s37 *.srec *.mot *.hex *.ihex *.elf *.bin";
inline constexpr const char kMonitorFilePatterns[] = "*.s19 *.s28 *.s37 *.srec *.mot";

namespace texts {

// 65536 -> "65 536", the groups kept together by no-break spaces.
std::string GroupedNumber(uint64_t n);

// "12 288 of 65 536 bytes · 3.1 KB/s · 17 s left"; the rate and the time
// left only once there is a rate to tell (the first bytes confirmed).
std::string TransferText(const TransferProgress& progress);

// After a completed load: the bytes, the rate over the whole pass, the time
// it took and what reading back showed ("... · 14.8 s · verified").
std::string CompletedText(const TransferProgress& progress, VerifyShown verify);

// After a load that ended part-way: "38 304 of 65 536 bytes written".
std::string WrittenText(const TransferProgress& progress);

// What Start will do with this choice; `romFileOk` is the file's check.
std::string StartHint(const std::string& port, int kind, const std::string& romFile, bool romFileOk);

// While the file's check runs: "Checking vadra.rom ..." in the hint's place,
// "checking ..." in the file's row.
std::string CheckingHint(const std::string& romFile);
inline constexpr const char kChecking[] = "checking ...";

// One line on a checked ROM file: "checked: 65 536 data bytes", or the
// check's reason ("line 3: checksum mismatch").
std::string RomCheckLine(const RomCheck& check);

// A chosen file whose name the controller cannot take.
std::string PathTooLong(const std::string& path);

}  // namespace texts
}  // namespace vadra
