// What the system's ports take and give: a line's settings and a call's
// result. Plain values, the same on every system.
#ifndef VORNE_OS_LINE_H
#define VORNE_OS_LINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace vorne {

// Line settings: baud rate, parity, data bits and stop bits.
struct LineSettings {
  std::int32_t baud = 9600;
  char parity = 'n';  // n, e, o, m (mark) or s (space)
  std::int32_t dataBits = 8;
  std::int32_t stopBits = 1;

  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// The line time of `count` bytes at `baud`, in whole milliseconds rounded
// up: start bit, 8 data bits, parity and 2 stop bits at most.
inline std::int64_t LineMilliseconds(std::size_t count, std::int32_t baud) {
  const std::int64_t bits = static_cast<std::int64_t>(count) * 12;
  const std::int64_t rate = baud > 0 ? baud : 9600;
  return (bits * 1000 + rate - 1) / rate;
}

enum class PortStatus {
  kOk,
  kNoDevice,  // the device does not exist or cannot be opened
  kBusy,      // another program holds the port
  kRefused,   // the device does not take the line settings
  kIoError,   // a transfer failed or timed out
};

struct PortResult {
  PortResult() = default;
  PortResult(PortStatus failure, std::string why) : status(failure), reason(std::move(why)) {}

  PortStatus status = PortStatus::kOk;
  // The operating system's reason, for the wire trace.
  std::string reason;
  // Worth a trace line though the call worked (a network port's server
  // that did not confirm the line settings).
  std::string note;

  bool ok() const { return status == PortStatus::kOk; }
};

}  // namespace vorne

#endif
