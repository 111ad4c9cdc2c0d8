// A serial device of the operating system: opened exclusively and raw with
// fresh input, written in full within the bytes' time on the line, read
// without waiting, drained when closed.
#ifndef VORNE_OS_SERIAL_DEVICE_H
#define VORNE_OS_SERIAL_DEVICE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/line.h"

namespace vorne {

class SerialDevice {
 public:
  SerialDevice() = default;
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;
  // Closes (and drains) the device if it is still open.
  ~SerialDevice();

  // The device of port `number` (1-based): the one named by the
  // environment variable VORNE_COM<number> when set, else the system's
  // device for that port.
  static std::string DevicePath(int number);

  // Whether the system can run a line at `baud`.
  static bool SupportsRate(std::int32_t baud);

  // Opens `path` for exclusive use, without waiting for modem lines and
  // without becoming the caller's controlling terminal, and applies
  // `settings` in raw mode. Another program's hold on the port is waited
  // for about two frames' time; a terminal program's lock file of the
  // device, held for a whole session, is not. The busy reason names the
  // holder where the system tells it. Input waiting from before is dropped.
  PortResult Open(const std::string& path, const LineSettings& settings);
  // The calls of a port (port/port.h). Write waits until the bytes have
  // left, within their time on the line plus a small margin.
  PortResult Configure(const LineSettings& settings);
  PortResult Write(const std::uint8_t* bytes, std::size_t count);
  PortResult Waiting(std::size_t* count);
  PortResult Read(std::size_t max, std::vector<std::uint8_t>* out);
  PortResult DiscardInput();
  PortResult Close();

  bool IsOpen() const { return handle_ != kNoHandle; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
  LineSettings settings_;  // in force on the open line
  bool unsent_ = false;    // the last write did not leave
};

}  // namespace vorne

#endif
