#pragma once
// A monitor build's S-record output read by address, and the check that it
// fills exactly the load ranges of an image layout. The records may stand one
// per line (as the linker's objcopy step writes them) or back to back (the
// carried form of a committed image).
#include <cstdint>
#include <istream>
#include <map>
#include <string>

#include "layout.h"

namespace vadra::tools {

using CodeBytes = std::map<uint32_t, uint8_t>;

// Takes S0, S1, S2, S3 and S5..S9 records; only S1..S3 carry bytes. False
// with a reason naming the record and its line on a malformed record, a bad
// checksum or an address given twice.
bool ReadCodeFile(std::istream& in, CodeBytes& out, std::string& reason);

// True when `code` holds a byte for every address of the layout's runs and
// none elsewhere. For a 68000-family layout its vector table must also start
// with the layout's stack and run address, so a build linked for another
// kind is refused.
bool CoversLayout(const MonitorLayout& layout, const CodeBytes& code, std::string& reason);

}  // namespace vadra::tools
