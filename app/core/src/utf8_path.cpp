/*
 * Converts between UTF-8 strings and filesystem paths, and builds the file names a load uses. The
 * other functions go through the first two, so a name keeps its characters on every platform.
 */
#include "vadra/app/utf8_path.h"

#include <system_error>

namespace vadra {

namespace fs = std::filesystem;

fs::path PathFromUtf8(const std::string& name) {
  // Through char8_t: a plain string would be read in the system's code page
  // on Windows.
  return fs::path(std::u8string(name.begin(), name.end()));
}

std::string Utf8FromPath(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string FileNameOf(const std::string& path) { return Utf8FromPath(PathFromUtf8(path).filename()); }

std::string AbsolutePathOf(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(PathFromUtf8(path), ec);
  return ec ? path : Utf8FromPath(absolute.lexically_normal());
}

std::string RomFileNameForLoad(const std::string& path, std::size_t limit) {
  const std::string absolute = AbsolutePathOf(path);
  // size counts UTF-8 bytes, not characters. A name that is too long gets a second chance relative
  // to the current directory; an empty result means neither form fits.
  if (absolute.size() < limit) return absolute;
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  if (ec) return {};
  const std::string relative = Utf8FromPath(PathFromUtf8(absolute).lexically_relative(here));
  if (!relative.empty() && relative.size() < limit) return relative;
  return {};
}

}  // namespace vadra
