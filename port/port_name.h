// The names of COM ports on serial device servers:
//   tcp://HOST:PORT[?connect_timeout_ms=N]
//   rfc2217://HOST:PORT[?connect_timeout_ms=N]
#ifndef VORNE_PORT_PORT_NAME_H
#define VORNE_PORT_PORT_NAME_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorne {

inline constexpr int kDefaultConnectTimeoutMs = 300;

struct NetAddress {
  bool rfc2217 = false;  // else raw TCP
  std::string host;
  std::uint16_t port = 0;
  int connectTimeoutMs = kDefaultConnectTimeoutMs;
  std::string name;  // the port name as given
};

// Whether `path` names a network port at all (by its scheme).
bool IsNetPath(std::string_view path);
// The address in `path`; null with `error` saying what is wrong.
std::optional<NetAddress> ParseNetAddress(std::string_view path, std::string* error);

}  // namespace vorne

#endif
