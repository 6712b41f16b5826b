/*
 * Turns LO:HI text, from a caller or the environment variable, into an address window with both
 * ends 32 bits wide. Each end goes through ParseAddressText, and a refusal leaves its reason for
 * the operator. FlashRangeFromEnv puts the variable's name before that reason.
 */
#include "vadra/app/flash_range.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace vadra {
namespace {

constexpr char kExpected[] = "expected LO:HI, such as 0xC00000:0xC7FFFF";

}  // namespace

bool ParseAddressText(std::string_view text, uint64_t& value) {
  int radix = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  }
  if (text.empty()) return false;
  // The whole text must be used up: "12k" fails, and so does a bare "0x", read as decimal 0 with
  // the x left over.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, radix);
  return ec == std::errc() && end == text.data() + text.size();
}

std::optional<AddressWindow> ParseFlashRange(std::string_view text, std::string& reason) {
  const size_t colon = text.find(':');
  uint64_t lo = 0, hi = 0;
  if (colon == std::string_view::npos || !ParseAddressText(text.substr(0, colon), lo) ||
      !ParseAddressText(text.substr(colon + 1), hi)) {
    reason = kExpected;
    return std::nullopt;
  }
  // Parsed in 64 bits so that 0x100000000 is refused here instead of being cut to 0 by the casts
  // below.
  if (lo > 0xFFFFFFFFu || hi > 0xFFFFFFFFu) {
    reason = std::string(kExpected) + ", both at most 0xFFFFFFFF";
    return std::nullopt;
  }
  if (lo > hi) {
    reason = std::string(kExpected) + ", LO not above HI";
    return std::nullopt;
  }
  return AddressWindow{static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
}

bool FlashRangeFromEnv(std::optional<AddressWindow>& range, std::string& reason) {
  range.reset();
  const char* text = std::getenv(kFlashRangeEnvVar);
  if (text == nullptr || *text == '\0') return true;
  std::string why;
  range = ParseFlashRange(text, why);
  if (!range) reason = std::string(kFlashRangeEnvVar) + ": " + why;
  return range.has_value();
}

}  // namespace vadra
