#pragma once
// File names as the loader keeps them (UTF-8 on every system) and the paths
// the ROM file choosers hand to the controller.
#include <cstddef>
#include <filesystem>
#include <string>

namespace vadra {

std::filesystem::path PathFromUtf8(const std::string& name);
std::string Utf8FromPath(const std::filesystem::path& path);

// The last part of a path: "vadra.rom" for "/work/builds/vadra.rom".
std::string FileNameOf(const std::string& path);

// The path made absolute against the current directory, "." and ".."
// taken out by name (no link is followed).
std::string AbsolutePathOf(const std::string& path);

// The name the controller is given for a chosen file: its absolute path, or
// the path from the current directory where only that is shorter than
// `limit` bytes. Empty when neither is.
std::string RomFileNameForLoad(const std::string& path, std::size_t limit);

}  // namespace vadra
