// What each system's socket backend gives the portable connect loop
// (socket.cpp). Private to os/.
#ifndef VORNE_OS_SOCKET_BACKEND_H
#define VORNE_OS_SOCKET_BACKEND_H

#include <cstdint>
#include <string>
#include <vector>

#include "os/socket.h"

namespace vorne::net_socket::backend {

// One address of a host, as the system's resolver gave it.
struct Address {
  int family = 0;
  int type = 0;
  int protocol = 0;
  std::vector<std::uint8_t> bytes;  // the system's socket address
};

// The host's addresses; empty, with `error` saying why, when it has none.
std::vector<Address> Resolve(const SocketAddress& address, std::string* error);

enum class Attempt { kConnected, kTimedOut, kReset, kFailed };

// One address tried until `deadline`; the system's reason when it failed.
Attempt TryConnect(const Address& address, Deadline deadline, std::intptr_t* handle,
                   std::string* error);

}  // namespace vorne::net_socket::backend

#endif
