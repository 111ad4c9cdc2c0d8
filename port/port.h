// What the communications control calls a port: a serial device of the
// system, or a COM port on a device server when its name is a tcp:// or
// rfc2217:// URL. Which of the two is decided once, as the port opens.
#ifndef VORNE_PORT_PORT_H
#define VORNE_PORT_PORT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/line.h"

namespace vorne {

// Reads "baud,parity,data,stop" ("9600,n,8,1"); spaces around the fields
// and upper-case parity letters are accepted. Null when a field is missing,
// not a number, or out of its range, or when the system cannot run the
// baud rate.
std::optional<LineSettings> ParseLineSettings(std::u16string_view text);

// "9600,n,8,1".
std::string FormatLineSettings(const LineSettings& settings);

class Port {
 public:
  Port() = default;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  // Closes the port if it is still open.
  virtual ~Port() = default;

  // Opens the port named `path` with `settings` in force and its old input
  // dropped; null, with `result` saying why, when it cannot be opened.
  static std::unique_ptr<Port> Open(const std::string& path, const LineSettings& settings,
                                    PortResult* result);

  // Applies `settings` to the open line unless they are in force already.
  virtual PortResult Configure(const LineSettings& settings) = 0;
  // Writes every byte within their time on the line plus a margin (a
  // device server's port: within its connect bound; whether the server
  // took them is known at Close).
  virtual PortResult Write(const std::uint8_t* bytes, std::size_t count) = 0;
  // Number of received bytes waiting.
  virtual PortResult Waiting(std::size_t* count) = 0;
  // Appends up to `max` waiting bytes to `out` without blocking.
  virtual PortResult Read(std::size_t max, std::vector<std::uint8_t>* out) = 0;
  // Drops the received bytes not yet read.
  virtual PortResult DiscardInput() = 0;
  // Lets the bytes written go out, then releases the port. A failure when
  // the port learns only now that bytes written did not arrive (a device
  // server that did not confirm them); the port is closed anyway.
  virtual PortResult Close() = 0;
};

}  // namespace vorne

#endif
