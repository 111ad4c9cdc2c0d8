// vornectl ports: the serial devices of this machine, their stable names,
// and the device each COM port opens now; a device server a COM port names
// is probed the way the module would judge it.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "commands.h"
#include "line_check.h"

namespace vornectl {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reports a path as one of three states. It is "missing" when the path does not exist, and "no
// permission: …" with PermissionAdvice's brief advice when it exists but this user may not both
// read and write it. Otherwise it is "usable".
std::string Access(const std::string& path) {
  if (::access(path.c_str(), F_OK) != 0) return "missing";
  if (::access(path.c_str(), R_OK | W_OK) != 0) {
    return "no permission: " + PermissionAdvice(path, true);
  }
  return "usable";
}

// A device-server name as ParseNetName fills it and ProbeServer reads it. rfc2217 records which
// scheme the name used, so the probe can point out a server that answers with the other protocol.
struct NetName {
  bool rfc2217 = false;
  std::string host;
  std::string port;
  int connectTimeoutMs = 300;  // the module's bound when the name sets none
  std::string where;           // "HOST:PORT", as the advice writes it
};

// tcp://HOST:PORT or rfc2217://HOST:PORT, [IPv6]:PORT, ?connect_timeout_ms=N.
std::optional<NetName> ParseNetName(const std::string& name, std::string* why) {
  // Group 1 is the scheme, group 3 a bracketed IPv6 host, group 4 a plain host without colon,
  // slash, question mark or brackets, group 5 the port and group 7 the timeout. The regex bounds
  // only the digit counts, so the ranges are checked below.
  static const std::regex kName(
      R"(^(tcp|rfc2217)://(\[([^\]]+)\]|([^:/?\[\]]+)):([0-9]{1,5})(\?connect_timeout_ms=([0-9]{1,5}))?$)");
  std::smatch m;
  if (!std::regex_match(name, m, kName)) {
    *why = "not SCHEME://HOST:PORT[?connect_timeout_ms=N]";
    return std::nullopt;
  }
  NetName out;
  out.rfc2217 = m[1] == "rfc2217";
  // Exactly one of groups 3 and 4 matches. The brackets are dropped for getaddrinfo, so "[::1]"
  // becomes "::1".
  out.host = m[3].matched ? m[3].str() : m[4].str();
  out.port = m[5];
  out.where = m[2].str() + ":" + out.port;
  // Five digits pass the regex, so 0 or 70000 reach this check and are turned down. stoi cannot
  // overflow on at most five digits.
  const int port = std::stoi(out.port);
  if (port < 1 || port > 65535) {
    *why = "the port is not a number from 1 to 65535";
    return std::nullopt;
  }
  // Without the query the default of 300 ms stays.
  if (m[7].matched) {
    out.connectTimeoutMs = std::stoi(m[7]);
    if (out.connectTimeoutMs < 1 || out.connectTimeoutMs > 60000) {
      *why = "connect_timeout_ms is not a number from 1 to 60000";
      return std::nullopt;
    }
  }
  return out;
}

// Filled by ProbeServer. kind is left empty when the server is unreachable.
struct Probe {
  bool reachable = false;
  std::string kind;     // "raw" or "telnet" when reachable
  std::string verdict;  // in words, for the list
};

// Milliseconds from now to the deadline, clamped at 0 once it has passed. poll then returns at
// once instead of receiving a negative value, which it would take as waiting without limit.
int RemainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Connects within the name's bound and listens for a greeting, sending
// nothing: a raw server passes every byte to the camera's line.
Probe ProbeServer(const NetName& name) {
  // All resolved addresses share one deadline, so a later address gets only the time the earlier
  // ones left.
  Probe probe;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::milliseconds(name.connectTimeoutMs);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A resolution failure ends the probe with the resolver's own text; no socket is opened.
  if (const int rc = ::getaddrinfo(name.host.c_str(), name.port.c_str(), &hints, &found); rc != 0) {
    probe.verdict = "unreachable: " + std::string(::gai_strerror(rc));
    return probe;
  }
  int fd = -1;
  std::string failure = "no address";
  // Tries each resolved address in turn and stops at the first one that connects, leaving fd
  // non-negative.
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    // Non-blocking, so connect returns EINPROGRESS and poll can bound the wait by the name's
    // timeout.
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      failure = std::strerror(errno);
      continue;
    }
    int error = 0;
    // An immediate connect leaves error at 0.
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        // Both a timeout (0) and a poll failure (-1) are reported as ETIMEDOUT.
        if (::poll(&p, 1, RemainingMs(deadline)) <= 0) {
          error = ETIMEDOUT;
        } else {
          // Once the socket is writable, SO_ERROR holds the outcome of the pending connect.
          socklen_t size = sizeof error;
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        }
      }
    }
    // Only the last address's reason survives into failure.
    if (error != 0) {
      failure = error == ETIMEDOUT
                    ? "no connection in " + std::to_string(name.connectTimeoutMs) + " ms"
                    : std::string(std::strerror(error));
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    std::string text = failure;
    // Lowercases the first letter so the reason reads inside the sentence, turning "Connection
    // refused" into "connection refused".
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(text[0]));
    probe.verdict = "unreachable: " + text;
    return probe;
  }
  // A greeting comes about a round trip after the connect.
  const auto connectTime = Clock::now() - start;
  // The listening window is twice the connect time plus 50 ms, capped by the deadline. For
  // example, a 20 ms connect under a 300 ms bound listens until about 110 ms after start.
  const Clock::time_point heard =
      std::min(deadline, Clock::now() + 2 * connectTime + std::chrono::milliseconds(50));
  std::string greeting;
  bool hungUp = false;
  // Reads until the window closes, the peer closes, or at least 256 bytes have arrived. A read
  // error is counted as a hang-up, the same as end of file.
  while (!hungUp && greeting.size() < 256) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, RemainingMs(heard)) <= 0) break;
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      hungUp = true;
    } else {
      greeting.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  // IAC followed by WILL, WONT, DO or DONT: a Telnet server.
  const bool telnet = greeting.size() >= 2 && static_cast<unsigned char>(greeting[0]) == 255 &&
                      static_cast<unsigned char>(greeting[1]) >= 251;
  // A server that closes at once without Telnet negotiation is judged unreachable. Its first line
  // is quoted, with unprintable bytes shown as '?'.
  if (hungUp && !telnet) {
    std::string said;
    for (const char c : greeting) {
      if (c == '\r' || c == '\n') break;
      said += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    probe.verdict =
        "unreachable: the server hung up at once" +
        (said.empty() ? std::string(" (another client holds the line?)") : " (\"" + said + "\")");
    return probe;
  }
  // A silent server, or one that sends other bytes, counts as raw.
  probe.reachable = true;
  probe.kind = telnet ? "telnet" : "raw";
  // A scheme that does not match the server still leaves reachable true. The verdict names the
  // other scheme to use.
  if (telnet) {
    probe.verdict = name.rfc2217 ? "reachable, Telnet (RFC 2217)"
                                 : "reachable, but it greets with Telnet negotiation: the port "
                                   "looks like RFC 2217; use rfc2217://" +
                                       name.where;
  } else {
    probe.verdict = !name.rfc2217 ? "reachable, raw"
                                  : "reachable, but it answered no Telnet negotiation: the port "
                                    "looks raw; use tcp://" +
                                        name.where;
  }
  return probe;
}

}  // namespace

// Lists three sections: by-id names, serial device nodes, and COM1 to COM4. In text mode it prints
// as it goes; with JSON it builds one object and prints it at the end. It returns kExitOk whatever
// it finds.
int RunPorts(const CommonOptions& options) {
  nlohmann::json json;
  std::ostream& out = std::cout;
  // One error_code serves every filesystem call. A missing directory yields an empty iteration,
  // which prints "(none)".
  std::error_code ec;
  // Stable names first: they survive replugging, /dev/ttyUSBn does not.
  std::map<std::string, std::string> stableNames;  // target -> by-id name
  nlohmann::json stable = nlohmann::json::array();
  if (!options.json) out << "Stable names (/dev/serial/by-id):\n";
  for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", ec)) {
    // Resolves the by-id link to its node, for example /dev/ttyUSB0. The map is keyed by that
    // target so the device list below can look the node up.
    const fs::path target = fs::canonical(entry.path(), ec);
    if (!options.json) out << "  " << entry.path().string() << " -> " << target.string() << "\n";
    stable.push_back({{"name", entry.path().string()}, {"target", target.string()}});
    stableNames[target.string()] = entry.path().string();
  }
  if (!options.json && stable.empty()) out << "  (none)\n";
  json["stable_names"] = stable;

  // Built-in ttyS nodes exist whether or not a port is behind them; all are
  // listed, since telling them apart needs the hardware.
  static const std::regex kSerial("tty(S|USB|ACM)[0-9]+");
  std::vector<std::string> devices;
  // Only whole names match, so nodes such as ttyS0 are kept and ttySX is not.
  for (const auto& entry : fs::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, kSerial)) devices.push_back(entry.path().string());
  }
  // Shorter names sort first, so ttyS2 comes before ttyS10 and ttyS0 before ttyUSB0.
  std::sort(devices.begin(), devices.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  nlohmann::json serial = nlohmann::json::array();
  if (!options.json) out << "Serial devices:\n";
  for (const std::string& device : devices) {
    nlohmann::json entry = {{"path", device}, {"status", Access(device)}};
    if (!options.json) out << "  " << device << "  " << Access(device);
    // A node gets its stable name when some by-id link resolved to exactly this path.
    if (const auto found = stableNames.find(device); found != stableNames.end()) {
      if (!options.json) out << "  (" << found->second << ")";
      entry["stable_name"] = found->second;
    }
    if (!options.json) out << "\n";
    serial.push_back(entry);
  }
  if (!options.json && devices.empty()) out << "  (none)\n";
  json["devices"] = serial;

  nlohmann::json com = nlohmann::json::array();
  if (!options.json) out << "COM ports as the module opens them:\n";
  // DeviceOfPort gives the variable's value or /dev/ttyS<n-1>. A variable set to an empty string
  // counts as unset here as well.
  for (int port = 1; port <= 4; ++port) {
    const std::string variable = "VORNE_COM" + std::to_string(port);
    const char* set = std::getenv(variable.c_str());
    const bool fromVariable = set != nullptr && *set != '\0';
    const std::string device = DeviceOfPort(port);
    nlohmann::json entry = {{"port", port}, {"device", device}};
    entry["from"] = fromVariable ? nlohmann::json(variable) : nlohmann::json(nullptr);
    std::string status;
    if (device.rfind("tcp://", 0) == 0 || device.rfind("rfc2217://", 0) == 0) {
      std::string why;
      if (const auto name = ParseNetName(device, &why)) {
        // main copies --device into VORNE_COM1 before this runs, so that device is probed as COM1.
        const Probe probe = ProbeServer(*name);
        status = probe.verdict;
        entry["reachable"] = probe.reachable;
        if (probe.reachable) entry["server"] = probe.kind;
        entry["connect_timeout_ms"] = name->connectTimeoutMs;
      } else {
        status = "not a device-server name: " + why;
        entry["reachable"] = false;
      }
    } else {
      status = Access(device);
    }
    entry["status"] = status;
    com.push_back(entry);
    if (!options.json) {
      out << "  COM" << port << " = " << device << "  ("
          << (fromVariable ? "from " + variable : variable + " not set") << ", " << status << ")\n";
    }
  }
  json["com_ports"] = com;
  // In JSON mode nothing has been written to standard output before this single line.
  if (options.json) out << json.dump() << "\n";
  return kExitOk;
}

}  // namespace vornectl
