// A COM port on a serial device server, reached over TCP: either the raw
// socket (the line's bytes as they are) or RFC 2217, Telnet's
// COM-PORT-OPTION, where the line settings travel over the same
// connection and data bytes 0xFF are doubled (port_name.h has the names).
// The sockets are the system's (os/socket.h); the rest is the same on
// every system.
#ifndef VORNE_PORT_NET_PORT_H
#define VORNE_PORT_NET_PORT_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/socket.h"
#include "port/port.h"
#include "port/port_name.h"
#include "port/telnet.h"

namespace vorne {

// Beyond the bytes' line time and a round trip, what the server's own
// handing on to the line may take before it may end the session.
inline constexpr std::chrono::microseconds kServerLineMargin{2000};
// What a session keeps of the server's data: a camera's answers are a few
// bytes, so anything beyond is a flood, read and dropped.
inline constexpr std::size_t kInputLimit = 4096;
// How long a port name found to speak the other scheme keeps that verdict.
inline constexpr std::chrono::seconds kSchemeVerdictTime{30};

// One connection per open, as a frame opens the port.
class NetPort final : public Port {
 public:
  NetPort() = default;
  ~NetPort() override { static_cast<void>(Close()); }

  // Connects, and on RFC 2217 puts `settings` in force and drops the
  // server's old input; all within the connect bound. A server that
  // speaks the other scheme, or leaves the settings unanswered, fails
  // before any data byte is sent.
  PortResult Open(const NetAddress& address, const LineSettings& settings);
  PortResult Configure(const LineSettings& settings) override;
  // Sends every byte within the connect bound. Whether the server took
  // them is known only at Close.
  PortResult Write(const std::uint8_t* bytes, std::size_t count) override;
  PortResult Waiting(std::size_t* count) override;
  PortResult Read(std::size_t max, std::vector<std::uint8_t>* out) override;
  PortResult DiscardInput() override;
  // Ends the session. After data was written, a failure unless the server
  // answered the end of the session with its own, without a reset, once
  // the bytes' time on the line had passed: only then has it read them.
  PortResult Close() override;
  bool IsOpen() const { return handle_ != kNoHandle; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  // One connection attempt of Open.
  PortResult Connect(const LineSettings& settings, net_socket::Deadline deadline);
  // Takes what has arrived, waiting until `deadline` for the first byte.
  PortResult Pump(net_socket::Deadline deadline);
  // Sends on the session; a server that has gone is noted as such.
  PortResult Put(const std::uint8_t* bytes, std::size_t count, net_socket::Deadline deadline);
  // The verdict on the session as Close ends it.
  PortResult EndSession();
  // The server's end, with the first bytes it sent, for a reason text.
  std::string Ended(std::string_view what) const;
  // Sends `settings` and waits for their answers until `deadline`.
  PortResult Settle(const LineSettings& settings, bool purge, net_socket::Deadline deadline);
  std::string Where() const;

  NetAddress address_;
  std::intptr_t handle_ = kNoHandle;
  TelnetClient telnet_;
  std::vector<std::uint8_t> input_;  // data received, not yet read
  std::vector<std::uint8_t> scratch_;
  std::vector<std::uint8_t> decoded_;
  // The first bytes a raw server sent in this session, to tell a Telnet
  // greeting.
  std::vector<std::uint8_t> greeting_;
  LineSettings settings_;
  bool closedByServer_ = false;
  bool reset_ = false;
  bool unsent_ = false;
  bool heardOut_ = false;    // a raw port known not to greet with Telnet
  std::size_t written_ = 0;  // data bytes handed over in this session
  std::size_t dropped_ = 0;  // server bytes beyond what a session keeps
  std::chrono::steady_clock::duration roundTrip_{};
  // When the last bytes written have left the server's line.
  std::chrono::steady_clock::time_point lineFreeAt_{};
};

}  // namespace vorne

#endif
