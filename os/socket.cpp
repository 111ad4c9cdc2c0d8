// The connect loop over a host's addresses, the same on every system.
#include "os/socket.h"

#include "os/socket_backend.h"

namespace vorne::net_socket {

PortResult Connect(const SocketAddress& address, Deadline deadline, std::intptr_t* handle,
                   bool* reset) {
  *reset = false;
  std::string error;
  const std::vector<backend::Address> found = backend::Resolve(address, &error);
  if (found.empty()) return {PortStatus::kNoDevice, error};
  backend::Attempt attempt = backend::Attempt::kFailed;
  for (const backend::Address& each : found) {
    attempt = backend::TryConnect(each, deadline, handle, &error);
    if (attempt == backend::Attempt::kConnected) return {};
    if (attempt == backend::Attempt::kTimedOut) break;
  }
  const std::string where = address.host + ":" + std::to_string(address.port);
  switch (attempt) {
    case backend::Attempt::kTimedOut:
      // A server that takes no more connections, or a host that is not there.
      return {PortStatus::kBusy, "no answer from " + where + " in " +
                                     std::to_string(address.connectTimeoutMs) + " ms"};
    case backend::Attempt::kReset:
      *reset = true;
      return {PortStatus::kBusy, where + " reset the connection as it took it"};
    default: return {PortStatus::kNoDevice, where + ": " + error};
  }
}

}  // namespace vorne::net_socket
