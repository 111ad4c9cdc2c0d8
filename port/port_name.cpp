#include "port/port_name.h"

#include <cstdint>

namespace vorne {

namespace {

constexpr std::string_view kRawScheme = "tcp://";
constexpr std::string_view kRfc2217Scheme = "rfc2217://";
constexpr std::string_view kTimeoutKey = "connect_timeout_ms=";
constexpr int kLongestTimeoutMs = 60000;
constexpr std::size_t kLongestHost = 253;

// A decimal number of plain digits within [low, high].
std::optional<int> Number(std::string_view text, int low, int high) {
  // At most nine digits, so the int sum stays below 10^9; the range check comes after the digit
  // check.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// A host name, or an address in brackets, holds nothing else.
bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}
bool AddressCharacter(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
         c == '.' || c == '%' || HostCharacter(c);
}

}  // namespace

bool IsNetPath(std::string_view path) {
  return path.starts_with(kRawScheme) || path.starts_with(kRfc2217Scheme);
}

std::optional<NetAddress> ParseNetAddress(std::string_view path, std::string* error) {
  const auto fail = [&](std::string_view why) -> std::optional<NetAddress> {
    *error = std::string(why);
    return std::nullopt;
  };
  const std::string_view whole = path;
  NetAddress address;
  if (path.starts_with(kRawScheme)) {
    path.remove_prefix(kRawScheme.size());
  } else if (path.starts_with(kRfc2217Scheme)) {
    address.rfc2217 = true;
    path.remove_prefix(kRfc2217Scheme.size());
  } else {
    return fail("not a tcp:// or rfc2217:// port name");
  }
  std::string_view query;
  // The query is cut off first, so a colon inside it cannot be taken for the host's port
  // separator.
  if (const std::size_t mark = path.find('?'); mark != std::string_view::npos) {
    query = path.substr(mark + 1);
    path = path.substr(0, mark);
  }
  std::string_view port;
  if (path.starts_with('[')) {  // [IPv6]:PORT
    const std::size_t close = path.find(']');
    if (close == std::string_view::npos || path.substr(close + 1, 1) != ":") {
      return fail("expected [ADDRESS]:PORT");
    }
    address.host = std::string(path.substr(1, close - 1));
    // close + 2 skips "]:"; for "[::1]:4001" close is 4, the host is "::1" and the port "4001".
    port = path.substr(close + 2);
  } else {
    const std::size_t colon = path.rfind(':');
    if (colon == std::string_view::npos) return fail("expected HOST:PORT");
    address.host = std::string(path.substr(0, colon));
    port = path.substr(colon + 1);
  }
  if (address.host.empty()) return fail("no host");
  if (address.host.size() > kLongestHost) return fail("the host name is too long");
  // Bracketed hosts may also hold hex digits, colons and '%'; unbracketed ones may not.
  const bool bracketed = path.starts_with('[');
  for (const char c : address.host) {
    if (!(bracketed ? AddressCharacter(c) : HostCharacter(c))) {
      return fail("the host holds a character no host name or address can hold");
    }
  }
  const std::optional<int> number = Number(port, 1, 65535);
  if (!number) return fail("the port is not a number from 1 to 65535");
  address.port = static_cast<std::uint16_t>(*number);
  if (!query.empty()) {
    // connect_timeout_ms is the only option; anything else, or a second option after it, fails the
    // whole name.
    if (!query.starts_with(kTimeoutKey)) return fail("the only option is connect_timeout_ms=N");
    const std::optional<int> timeout =
        Number(query.substr(kTimeoutKey.size()), 1, kLongestTimeoutMs);
    if (!timeout) return fail("connect_timeout_ms is not a number from 1 to 60000");
    address.connectTimeoutMs = *timeout;
  }
  // The name is kept whole, scheme and query included, as it was given.
  address.name = std::string(whole);
  return address;
}

}  // namespace vorne
