#include "vadra/rom/rom_format.h"

#include <unistd.h>

#include <cctype>

#include "line_source.h"

namespace vadra {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Enough of a file to see its magic or its first character past leading
// blank lines.
constexpr std::size_t kRecognitionBytes = 4096;

}  // namespace

RomFormat RecogniseRomFormat(std::string_view content) {
  if (content.starts_with(std::string_view("\x7F" "ELF", 4))) return RomFormat::kElf;
  std::size_t i = 0;
  while (i < content.size() && IsBlank(content[i])) ++i;
  if (i == content.size()) return RomFormat::kSRecords;
  if (content[i] == ':') return RomFormat::kIntelHex;
  if (content[i] == 'S' && i + 1 < content.size() && std::isdigit(static_cast<unsigned char>(content[i + 1]))) {
    return RomFormat::kSRecords;
  }
  return RomFormat::kBinary;
}

std::optional<RomFormat> RecogniseRomFile(const char* path) {
  if (path == nullptr) return std::nullopt;
  UniqueFd fd = detail::OpenForReading(path, nullptr);
  if (!fd) return std::nullopt;
  std::string head(kRecognitionBytes, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd.Get(), head.data() + got, head.size() - got);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  // Blanks alone up to here say nothing yet; the whole file decides.
  if (got == kRecognitionBytes && head.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  return RecogniseRomFormat(head);
}

const char* RomFormatName(RomFormat format) {
  switch (format) {
    case RomFormat::kAuto: return "auto";
    case RomFormat::kSRecords: return "S-records";
    case RomFormat::kIntelHex: return "Intel HEX";
    case RomFormat::kBinary: return "binary";
    case RomFormat::kElf: return "ELF";
  }
  return "auto";
}

std::optional<RomFormat> ParseRomFormatOption(std::string_view name) {
  if (name == "auto") return RomFormat::kAuto;
  if (name == "srec") return RomFormat::kSRecords;
  if (name == "ihex") return RomFormat::kIntelHex;
  if (name == "binary") return RomFormat::kBinary;
  if (name == "elf") return RomFormat::kElf;
  return std::nullopt;
}

}  // namespace vadra
