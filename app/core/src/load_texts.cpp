#include "vadra/app/load_texts.h"

#include <cmath>
#include <cstdio>

#include "vadra/app/utf8_path.h"

namespace vadra::texts {

namespace {

constexpr char kNoBreak[] = "\u00A0";
constexpr char kDot[] = " \u00B7 ";

std::string Fixed1(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Rate(double bytesPerSecond) {
  if (bytesPerSecond >= 1024.0 * 1024.0) return Fixed1(bytesPerSecond / (1024.0 * 1024.0)) + " MB/s";
  if (bytesPerSecond >= 1024.0) return Fixed1(bytesPerSecond / 1024.0) + " KB/s";
  return std::to_string(std::lround(bytesPerSecond)) + " B/s";
}

std::string Duration(double seconds) {
  // Rounding comes before the unit is chosen: 59.6 becomes 60 and reads "1 min 0 s", not "60 s".
  // Above an hour the seconds are dropped, so 3725 gives "1 h 2 min".
  const long whole = std::lround(seconds);
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
  return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

std::string Bytes(uint64_t done, uint64_t total) {
  return GroupedNumber(done) + " of " + GroupedNumber(total) + " bytes";
}

}  // namespace

std::string GroupedNumber(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A break goes in where the digits still to come are a multiple of three: for 1234567 that is
    // before i = 1 and i = 4, giving 1 234 567. Without i > 0, a six-digit number would begin with
    // a break.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += kNoBreak;
    out += digits[i];
  }
  return out;
}

std::string TransferText(const TransferProgress& p) {
  std::string text = Bytes(p.done, p.total);
  // A rate from the first fraction of a second says little; none at all
  // before the first bytes are confirmed.
  if (p.done == 0 || p.seconds < 0.5) return text;
  const double rate = double(p.done) / p.seconds;
  text += kDot + Rate(rate);
  // The comparison also keeps the unsigned subtraction from wrapping when done has passed total.
  // With 4096 of 12288 bytes after 2 s the rate is 2048, so the 8192 left give "4 s left".
  if (p.done < p.total) text += kDot + Duration(double(p.total - p.done) / rate) + " left";
  return text;
}

std::string CompletedText(const TransferProgress& p, VerifyShown verify) {
  std::string text = Bytes(p.done, p.total);
  if (p.seconds > 0) {
    // A short load in tenths: "1 s" would hide the half of it.
    const std::string took = p.seconds < 60 ? Fixed1(p.seconds) + " s" : Duration(p.seconds);
    text += kDot + Rate(double(p.done) / p.seconds) + kDot + took;
  }
  switch (verify) {
    case VerifyShown::kVerified: return text + kDot + "verified";
    case VerifyShown::kNotVerifiable: return text + kDot + "not verified (the monitor offers no read)";
    case VerifyShown::kUnanswered: return text + kDot + "not verified (the reads went unanswered)";
    case VerifyShown::kReadUnknown: return text + kDot + "not verified (this monitor's read command is not known)";
    case VerifyShown::kForeignReads: return text + kDot + "not verified (the read answers do not look like the flash)";
    case VerifyShown::kDiffers: return text + kDot + "differs from the ROM file";
    case VerifyShown::kNotRun: break;
  }
  return text + kDot + "not verified";
}

std::string WrittenText(const TransferProgress& p) { return Bytes(p.done, p.total) + " written"; }

std::string StartHint(const std::string& port, int kind, const std::string& romFile, bool romFileOk) {
  if (!romFileOk) return "Choose a ROM file that passes its check, then press Start.";
  return "Start loads " + FileNameOf(romFile) + " into the kind " + std::to_string(kind) + " board on " + port + ".";
}

std::string CheckingHint(const std::string& romFile) { return "Checking " + FileNameOf(romFile) + " ..."; }

std::string RomCheckLine(const RomCheck& check) {
  if (!check.ok) return FormatRomCheckError(check);
  return "checked: " + GroupedNumber(check.dataBytes) + " data bytes";
}

std::string PathTooLong(const std::string& path) { return path + ": the path is too long (at most 127 bytes)"; }

}  // namespace vadra::texts
