// TCP sockets of the operating system, as the network port uses them:
// non-blocking throughout, each wait bounded by a deadline.
#ifndef VORNE_OS_SOCKET_H
#define VORNE_OS_SOCKET_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/line.h"

namespace vorne {

struct SocketAddress {
  std::string host;
  std::uint16_t port = 0;
  int connectTimeoutMs = 300;  // for the reason texts: the bound the deadline keeps
};

// A handle is the system's socket.
namespace net_socket {
using Deadline = std::chrono::steady_clock::time_point;
// Connects without blocking beyond `deadline`; TCP_NODELAY set. Refused
// or unreachable is kNoDevice, no answer in time is kBusy, and so is a
// server that reset the connection as it took it, which sets `reset`.
PortResult Connect(const SocketAddress& address, Deadline deadline, std::intptr_t* handle,
                   bool* reset);
// Sends every byte, never raising SIGPIPE, waiting for room until
// `deadline`. A connection the server has ended or reset sets `gone`.
PortResult Send(std::intptr_t handle, const std::uint8_t* bytes, std::size_t count,
                Deadline deadline, bool* gone);
// What one receive saw of the connection's end.
struct Ending {
  bool closed = false;  // the server ended its side (its FIN)
  bool reset = false;   // the connection was reset or aborted
};
// Appends what has arrived to `out`, waiting for the first byte until
// `deadline` (not at all when it has passed). Reads at most `limit`
// bytes, so a flood cannot hold the caller.
PortResult Receive(std::intptr_t handle, Deadline deadline, std::size_t limit,
                   std::vector<std::uint8_t>* out, Ending* ending);
// Ends the client's side of the connection; the server's side stays open.
bool HalfClose(std::intptr_t handle);
// Closes; `abort` drops what has not been sent.
void Close(std::intptr_t handle, bool abort);
}  // namespace net_socket

}  // namespace vorne

#endif
