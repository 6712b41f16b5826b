#pragma once
// The loader window's own lines of text beside the drawn controls: the
// numbers under the bar, the hint before the first Start and the ROM file's
// check, as Qt strings (the texts themselves are vadra/app/load_texts.h).
#include <QString>
#include <cstdint>

#include "vadra/app/loader_view.h"
#include "vadra/rom/rom_check.h"

namespace vadra {

// 65536 -> "65 536", the groups kept together by no-break spaces.
QString GroupedNumber(uint64_t n);

// "12 288 of 65 536 bytes · 3.1 KB/s · 17 s left"; the rate and the time
// left only once there is a rate to tell (the first bytes confirmed).
QString TransferText(const TransferProgress& progress);

// After a completed load: the bytes, the rate over the whole pass, the time
// it took and what reading back showed ("... · 14.8 s · verified").
QString CompletedText(const TransferProgress& progress, VerifyShown verify);

// After a load that ended part-way: "38 304 of 65 536 bytes written".
QString WrittenText(const TransferProgress& progress);

// What Start will do with this choice; `romFileOk` is the file's check.
QString StartHint(const QString& port, int kind, const QString& romFile, bool romFileOk);

// One line on a checked ROM file: "checked: 65 536 data bytes", or the
// check's reason ("line 3: checksum mismatch").
QString RomCheckLine(const RomCheck& check);

}  // namespace vadra
