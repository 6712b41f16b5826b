#include <cctype>
#include <string>
#include <string_view>

#include "vadra/link/port_driver.h"

namespace vadra {

namespace {

constexpr std::string_view kScheme = "rfc2217://";

// An empty string passes, so callers test for emptiness themselves.
bool ValidHostName(std::string_view host) {
  for (char c : host) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

}  // namespace

bool IsRfc2217Name(const std::string& name) {
  if (name.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != kScheme[i]) return false;
  }
  return true;
}

Result<RemotePortAddress, LinkError> ParseRfc2217Name(const std::string& name) {
  const auto malformed = [](std::string reason) { return Fail(LinkError::kBadRemoteName, std::move(reason)); };
  if (!IsRfc2217Name(name)) {
    return malformed(name + " is not an rfc2217://HOST:PORT address");
  }
  std::string_view rest = std::string_view(name).substr(kScheme.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);  // "rfc2217://h:p/" as some tools write it
  std::string_view host, port;
  if (rest.starts_with("[")) {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      return malformed(name + ": the IPv6 address has no closing ]");
    }
    host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (!rest.starts_with(":")) {
      return malformed(name + " names no port (rfc2217://[ADDRESS]:PORT)");
    }
    port = rest.substr(1);
    // An address, with a zone after '%' for a link-local one ("fe80::1%eth0").
    const std::string_view addressPart = host.substr(0, host.find('%'));
    const std::string_view zone = addressPart.size() < host.size() ? host.substr(addressPart.size() + 1) : "";
    if (addressPart.find(':') == std::string_view::npos ||
        addressPart.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos ||
        (addressPart.size() < host.size() && (zone.empty() || !ValidHostName(zone)))) {
      return malformed(name + ": [" + std::string(host) + "] is not an IPv6 address");
    }
  } else {
    const size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) {
      return malformed(name + " names no port (rfc2217://HOST:PORT)");
    }
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) {
      return malformed(name + ": an IPv6 address goes in brackets (rfc2217://[ADDRESS]:PORT)");
    }
    if (host.empty() || !ValidHostName(host)) {
      return malformed(name + ": \"" + std::string(host) + "\" is not a host name or address");
    }
  }
  unsigned long value = 0;
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
      (value = std::stoul(std::string(port))) == 0 || value > 65535) {
    return malformed(name + ": the port must be a number from 1 to 65535");
  }
  return RemotePortAddress{std::string(host), static_cast<uint16_t>(value)};
}

}  // namespace vadra
