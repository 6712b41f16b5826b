#pragma once
#include <string_view>

namespace vadra {

// Lines of the ROM file, for the progress bar's maximum: the file read in
// pieces of at most 255 characters, each ending at a line end (LF, or CR LF
// counted as one character) or at the limit. 0 for a null or empty path or a
// file that cannot be opened.
int CountRomLines(const char* path);

// The same count over a ROM file's text already in memory.
int CountRomLinesIn(std::string_view text);

}  // namespace vadra
