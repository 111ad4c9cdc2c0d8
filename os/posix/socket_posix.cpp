// TCP sockets on POSIX for the network port: non-blocking throughout, each
// wait bounded by poll, never a SIGPIPE.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os/socket.h"
#include "os/socket_backend.h"

namespace vorne {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(net_socket::Deadline deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

// The server answers the settings only after its last bytes were
// acknowledged; a delayed ACK here would hold each answer back by tens of
// milliseconds. The system turns this off again after a while, so it is
// renewed with every receive.
void AckAtOnce(int fd) {
#if defined(TCP_QUICKACK)
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
#else
  static_cast<void>(fd);
#endif
}

}  // namespace

namespace net_socket {

namespace backend {

std::vector<Address> Resolve(const SocketAddress& address, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  const std::string service = std::to_string(address.port);
  addrinfo* found = nullptr;
  // A numeric address needs no lookup; a name goes to the system's
  // resolver, whose time is its own.
  int looked = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
  if (looked == EAI_NONAME) {
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    looked = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
  }
  if (looked != 0) {
    *error = "cannot find " + address.host + ": " + ::gai_strerror(looked);
    return {};
  }
  std::vector<Address> addresses;
  for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(info->ai_addr);
    addresses.push_back({info->ai_family, info->ai_socktype, info->ai_protocol,
                         std::vector<std::uint8_t>(bytes, bytes + info->ai_addrlen)});
  }
  ::freeaddrinfo(found);
  if (addresses.empty())
    *error = "cannot find " + address.host + ": " + std::strerror(EHOSTUNREACH);
  return addresses;
}

Attempt TryConnect(const Address& address, Deadline deadline, std::intptr_t* handle,
                   std::string* reason) {
  const int fd =
      ::socket(address.family, address.type | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    // Frames are small and each must go at once.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(address.bytes.data()),
                  static_cast<socklen_t>(address.bytes.size())) != 0) {
      error = errno;
      if (error == EINPROGRESS || error == EINTR) {
        pollfd wait{fd, POLLOUT, 0};
        int ready = 0;
        do {
          ready = ::poll(&wait, 1, MillisecondsLeft(deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
          error = ETIMEDOUT;
        } else {
          socklen_t size = sizeof(error);
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        }
      }
    }
  }
  if (error == 0) {
    AckAtOnce(fd);
    *handle = fd;
    return Attempt::kConnected;
  }
  if (fd >= 0) ::close(fd);
  *reason = std::strerror(error);
  if (error == ETIMEDOUT) return Attempt::kTimedOut;
  return error == ECONNRESET ? Attempt::kReset : Attempt::kFailed;
}

}  // namespace backend

PortResult Send(std::intptr_t handle, const std::uint8_t* bytes, std::size_t count,
                Deadline deadline, bool* gone) {
  const int fd = Descriptor(handle);
  *gone = false;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::send(fd, bytes + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      const int error = errno;
      *gone = error == EPIPE || error == ECONNRESET;
      return {PortStatus::kIoError, std::strerror(error)};
    }
    const int left = MillisecondsLeft(deadline);
    if (left == 0) {
      return {PortStatus::kIoError, "the server took no bytes in time"};
    }
    pollfd wait{fd, POLLOUT, 0};
    if (::poll(&wait, 1, left) < 0 && errno != EINTR) {
      return {PortStatus::kIoError, std::strerror(errno)};
    }
  }
  return {};
}

PortResult Receive(std::intptr_t handle, Deadline deadline, std::size_t limit,
                   std::vector<std::uint8_t>* out, Ending* ending) {
  const int fd = Descriptor(handle);
  pollfd wait{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&wait, 1, MillisecondsLeft(deadline));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return {};
  std::uint8_t chunk[1024];
  std::size_t taken = 0;
  // Bounded in bytes: a server that sends faster than this reads is left
  // for the next call.
  while (taken < limit) {
    const ssize_t got = ::recv(fd, chunk, std::min(sizeof(chunk), limit - taken), MSG_DONTWAIT);
    if (got > 0) {
      out->insert(out->end(), chunk, chunk + got);
      taken += static_cast<std::size_t>(got);
      AckAtOnce(fd);
      continue;
    }
    if (got == 0) {
      // A reset after the end shows only as the socket's pending error.
      int error = 0;
      socklen_t size = sizeof(error);
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0) {
        ending->reset = true;
      } else {
        ending->closed = true;
      }
      return {};
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
    if (errno == ECONNRESET || errno == EPIPE || errno == ETIMEDOUT) {
      ending->reset = true;
      return {};
    }
    return {PortStatus::kIoError, std::strerror(errno)};
  }
  return {};
}

bool HalfClose(std::intptr_t handle) { return ::shutdown(Descriptor(handle), SHUT_WR) == 0; }

void Close(std::intptr_t handle, bool abort) {
  const int fd = Descriptor(handle);
  if (abort) {
    // Bytes the server never took are dropped, not left to go out late.
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
  }
  ::close(fd);
}

}  // namespace net_socket

}  // namespace vorne
