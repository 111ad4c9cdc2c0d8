#include "port/net_port.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace vorne {

namespace {

using Clock = std::chrono::steady_clock;
using namespace telnet;

// What a server sent before it ended the session, for the trace: its
// first bytes in hex, no more than a few.
std::string Said(const std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kShown = 16;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    if (i != 0) text += ' ';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  if (bytes.size() > kShown) text += " ...";
  return text;
}

// The time `count` bytes take on a line run at `settings`, every bit
// counted: start, data, parity and stop bits.
std::chrono::microseconds LineTime(std::size_t count, const LineSettings& settings) {
  const std::int64_t bits =
      1 + settings.dataBits + (settings.parity == 'n' ? 0 : 1) + (settings.stopBits == 2 ? 2 : 1);
  const std::int64_t baud = settings.baud > 0 ? settings.baud : 1;
  return std::chrono::microseconds((static_cast<std::int64_t>(count) * bits * 1000000 + baud - 1) /
                                   baud);
}

// What is known of the scheme behind a port name: found to speak the
// other one (so that the frames after the first fail before a byte is
// sent), or heard out as a raw port (so that its frames need only a short
// wait for a Telnet greeting). Few names are in use at once.
struct SchemeVerdict {
  std::string name;
  std::string wrong;  // why the scheme is wrong; empty: a raw port heard out
  Clock::time_point until;
};
std::mutex verdictsLock;
std::vector<SchemeVerdict>& Verdicts() {
  static std::vector<SchemeVerdict> verdicts;
  return verdicts;
}

// A raw port stays heard out this long; a wrong scheme kSchemeVerdictTime.
constexpr std::chrono::minutes kRawPortTime{5};

std::optional<SchemeVerdict> KnownScheme(const std::string& name) {
  std::lock_guard lock(verdictsLock);
  auto& verdicts = Verdicts();
  const Clock::time_point now = Clock::now();
  for (const SchemeVerdict& v : verdicts) {
    if (v.name == name && v.until > now) return v;
  }
  return std::nullopt;
}

void RememberScheme(const std::string& name, const std::string& wrong) {
  constexpr std::size_t kKept = 128;
  std::lock_guard lock(verdictsLock);
  auto& verdicts = Verdicts();
  const Clock::time_point now = Clock::now();
  std::erase_if(verdicts, [&](const SchemeVerdict& v) { return v.name == name || v.until <= now; });
  if (verdicts.size() >= kKept) verdicts.erase(verdicts.begin());
  verdicts.push_back({name, wrong,
                      now + (wrong.empty() ? Clock::duration(kRawPortTime)
                                           : Clock::duration(kSchemeVerdictTime))});
}

}  // namespace

std::string NetPort::Where() const { return address_.host + ":" + std::to_string(address_.port); }

std::string NetPort::Ended(std::string_view what) const {
  std::string reason = Where() + " " + std::string(what);
  if (const std::string said = Said(greeting_); !said.empty()) reason += " (it sent " + said + ")";
  return reason;
}

PortResult NetPort::Open(const NetAddress& address, const LineSettings& settings) {
  static_cast<void>(Close());
  address_ = address;
  const std::optional<SchemeVerdict> known = KnownScheme(address.name);
  if (known && !known->wrong.empty()) return {PortStatus::kNoDevice, known->wrong};
  heardOut_ = known.has_value();
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(address.connectTimeoutMs);
  // A server that serves another client, or is still ending the last
  // session (often this port's own last frame), turns a new connection
  // away: try again within the bound.
  // An attempt too short to hear the server out is not made: the bound
  // would end it with no verdict, or with a wrong one.
  constexpr auto kShortestAttempt = std::chrono::milliseconds(10);
  for (;;) {
    PortResult result = Connect(settings, deadline);
    if (result.status != PortStatus::kBusy || !(closedByServer_ || reset_) ||
        deadline - Clock::now() < std::max<Clock::duration>(kShortestAttempt, 8 * roundTrip_)) {
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

PortResult NetPort::Connect(const LineSettings& settings, net_socket::Deadline deadline) {
  const NetAddress& address = address_;
  telnet_ = TelnetClient();
  input_.clear();
  greeting_.clear();
  closedByServer_ = false;
  reset_ = false;
  unsent_ = false;
  written_ = 0;
  dropped_ = 0;
  std::intptr_t handle = kNoHandle;
  const Clock::time_point started = Clock::now();
  if (PortResult connected = net_socket::Connect(
          {address.host, address.port, address.connectTimeoutMs}, deadline, &handle, &reset_);
      !connected.ok()) {
    return connected;
  }
  handle_ = handle;
  roundTrip_ = Clock::now() - started;
  const auto fail = [&](PortResult result) {
    static_cast<void>(Close());
    return result;
  };
  const auto turnedAway = [&] {
    return fail(
        {PortStatus::kBusy, Ended(reset_ ? "reset the connection" : "closed the connection") +
                                ": held by another client"});
  };

  if (!address.rfc2217) {
    // A raw server that serves someone else says so and hangs up at once
    // (ser2net: "Port already in use"); a Telnet server greets with its
    // options. Either comes about a round trip after the connect; a
    // verdict the bound cuts short is no verdict. Input from before this
    // frame is dropped.
    // How long a port not heard out yet is given to greet.
    constexpr Clock::duration kFirstGreetingWait = std::chrono::milliseconds(20);
    const Clock::time_point verdict =
        Clock::now() + 2 * roundTrip_ +
        (heardOut_ ? Clock::duration(std::chrono::microseconds(300))
                   : std::min<Clock::duration>(kFirstGreetingWait, (deadline - Clock::now()) / 4));
    if (verdict > deadline) {
      return fail({PortStatus::kBusy, "no time left in " +
                                          std::to_string(address.connectTimeoutMs) +
                                          " ms to hear " + Where() + " out"});
    }
    do {
      if (PortResult pumped = Pump(verdict); !pumped.ok()) return fail(pumped);
    } while (!closedByServer_ && !reset_ && Clock::now() < verdict);
    if (LooksLikeTelnet(greeting_)) {
      std::string reason = Ended("greets with Telnet negotiation") +
                           ": the port looks like RFC 2217; use rfc2217://" + Where();
      RememberScheme(address.name, reason);
      return fail({PortStatus::kNoDevice, std::move(reason)});
    }
    if (closedByServer_ || reset_) return turnedAway();
    input_.clear();
    settings_ = settings;
    return {};
  }

  const std::vector<std::uint8_t> hello = TelnetClient::Hello();
  if (PortResult sent = Put(hello.data(), hello.size(), deadline); !sent.ok()) {
    return closedByServer_ || reset_ ? turnedAway() : fail(sent);
  }
  while (!telnet_.ComPortAgreed() && !telnet_.ComPortRefused() && !closedByServer_ && !reset_ &&
         Clock::now() < deadline) {
    if (PortResult pumped = Pump(deadline); !pumped.ok()) return fail(pumped);
  }
  if (closedByServer_ || reset_) return turnedAway();
  if (telnet_.ComPortRefused()) {
    return fail({PortStatus::kRefused, Where() + " does not take COM-PORT-OPTION (no RFC 2217)"});
  }
  if (!telnet_.Negotiated()) {
    // Not a Telnet server: what it runs is a raw line, which has just had
    // the hello as stray bytes and must get no frame this way.
    std::string reason = Ended("answered no Telnet negotiation in " +
                               std::to_string(address.connectTimeoutMs) + " ms") +
                         ": the port looks raw; use tcp://" + Where();
    RememberScheme(address.name, reason);
    return fail({PortStatus::kNoDevice, std::move(reason)});
  }
  settings_ = settings;
  if (!telnet_.ComPortAgreed()) {
    PortResult result;
    result.note = "no answer to COM-PORT-OPTION from " + Where() + " in " +
                  std::to_string(address.connectTimeoutMs) +
                  " ms; the line runs as the server has it";
    return result;
  }
  PortResult settled = Settle(settings, true, deadline);
  if (closedByServer_ || reset_) return turnedAway();
  if (!settled.ok()) return fail(settled);
  return settled;
}

PortResult NetPort::Settle(const LineSettings& settings, bool purge,
                           net_socket::Deadline deadline) {
  // The server answers with what it put in force.
  const TelnetClient::Settings wanted = {
      0, static_cast<std::uint32_t>(settings.baud), static_cast<std::uint32_t>(settings.dataBits),
      ParityCode(settings.parity), settings.stopBits == 2 ? 2U : 1U};
  scratch_.clear();
  TelnetClient::AppendSettings(wanted, &scratch_);
  if (purge) TelnetClient::AppendPurge(&scratch_);
  telnet_.ForgetAnswers();
  const int purgesBefore = telnet_.Purges();
  if (PortResult sent = Put(scratch_.data(), scratch_.size(), deadline); !sent.ok()) return sent;
  const auto answered = [&] {
    for (std::uint8_t command = kSetBaudRate; command <= kSetStopSize; ++command) {
      if (!telnet_.Answer(command)) return false;
    }
    return !purge || telnet_.Purges() > purgesBefore;
  };
  while (!answered() && !closedByServer_ && !reset_ && Clock::now() < deadline) {
    if (PortResult pumped = Pump(deadline); !pumped.ok()) return pumped;
  }
  if (purge && telnet_.Purges() == purgesBefore) input_.clear();

  // A line the server could not set as asked is refused, and so is
  // silence: the settings are not known to be in force.
  constexpr const char* kNames[] = {"", "SET-BAUDRATE", "SET-DATASIZE", "SET-PARITY",
                                    "SET-STOPSIZE"};
  std::string missing;
  for (std::uint8_t command = kSetBaudRate; command <= kSetStopSize; ++command) {
    const std::optional<std::uint32_t> answer = telnet_.Answer(command);
    if (!answer) {
      missing += missing.empty() ? "" : ", ";
      missing += kNames[command];
    } else if (*answer != wanted[command]) {
      const auto show = [&](std::uint32_t value) {
        return command == kSetParity ? ParityName(static_cast<std::uint8_t>(value))
                                     : std::to_string(value);
      };
      return {PortStatus::kRefused, Where() + " put " + show(*answer) + " in force for " +
                                        kNames[command] + " " + show(wanted[command])};
    }
  }
  if (!missing.empty()) {
    return {PortStatus::kRefused, "no answer to " + missing + " from " + Where() + " in " +
                                      std::to_string(address_.connectTimeoutMs) +
                                      " ms: the line settings are not known to be in force"};
  }
  settings_ = settings;
  return {};
}

PortResult NetPort::Put(const std::uint8_t* bytes, std::size_t count,
                        net_socket::Deadline deadline) {
  bool gone = false;
  PortResult sent = net_socket::Send(handle_, bytes, count, deadline, &gone);
  if (gone) reset_ = true;
  return sent;
}

PortResult NetPort::Pump(net_socket::Deadline deadline) {
  scratch_.clear();
  net_socket::Ending ending;
  PortResult received = net_socket::Receive(handle_, deadline, kInputLimit, &scratch_, &ending);
  closedByServer_ = closedByServer_ || ending.closed;
  reset_ = reset_ || ending.reset;
  if (!received.ok() || scratch_.empty()) return received;
  if (greeting_.size() < 6) {
    greeting_.insert(greeting_.end(), scratch_.begin(),
                     scratch_.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                            6 - greeting_.size(), scratch_.size())));
  }
  std::vector<std::uint8_t>* data = &scratch_;
  if (address_.rfc2217) {
    decoded_.clear();
    std::vector<std::uint8_t> answers;
    telnet_.Feed(scratch_.data(), scratch_.size(), &decoded_, &answers);
    data = &decoded_;
    if (!answers.empty()) {
      const Clock::time_point bound =
          Clock::now() + std::chrono::milliseconds(address_.connectTimeoutMs);
      if (PortResult sent = Put(answers.data(), answers.size(), bound); !sent.ok()) return sent;
    }
  }
  // A session keeps the newest bytes up to its limit; older ones beyond it
  // are counted and dropped.
  input_.insert(input_.end(), data->begin(), data->end());
  if (input_.size() > kInputLimit) {
    const std::size_t over = input_.size() - kInputLimit;
    dropped_ += over;
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(over));
  }
  return {};
}

PortResult NetPort::Configure(const LineSettings& settings) {
  if (!IsOpen()) return {PortStatus::kIoError, "the connection is closed"};
  if (settings == settings_) return {};
  // A raw server runs the line as its own configuration says.
  if (!address_.rfc2217 || !telnet_.ComPortAgreed()) {
    settings_ = settings;
    return {};
  }
  return Settle(settings, false,
                Clock::now() + std::chrono::milliseconds(address_.connectTimeoutMs));
}

PortResult NetPort::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!IsOpen()) return {PortStatus::kIoError, "the connection is closed"};
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(address_.connectTimeoutMs);
  const std::uint8_t* out = bytes;
  std::size_t size = count;
  if (address_.rfc2217) {
    scratch_.clear();
    TelnetClient::Escape(bytes, count, &scratch_);
    out = scratch_.data();
    size = scratch_.size();
  }
  if (PortResult sent = Put(out, size, deadline); !sent.ok()) {
    unsent_ = true;
    if (reset_) sent.reason = Ended("reset the connection") + ": " + sent.reason;
    return sent;
  }
  written_ += count;
  // The server ends the session when it has read the bytes, but may drop
  // what its line has not sent yet (ser2net does): the session is held
  // until they are there and have had their time on the line.
  lineFreeAt_ = std::max(lineFreeAt_, Clock::now()) + roundTrip_ + LineTime(count, settings_) +
                kServerLineMargin;
  // A server that has already hung up is seen at once.
  if (PortResult pumped = Pump(Clock::time_point{}); !pumped.ok()) {
    unsent_ = true;
    return pumped;
  }
  if (closedByServer_ || reset_) {
    unsent_ = true;
    return {PortStatus::kIoError, Ended(reset_ ? "reset the connection" : "closed the connection") +
                                      ": the frame is not known to have reached the line"};
  }
  return {};
}

PortResult NetPort::Waiting(std::size_t* count) {
  *count = 0;
  if (!IsOpen()) return {PortStatus::kIoError, "the connection is closed"};
  if (PortResult pumped = Pump(Clock::time_point{}); !pumped.ok()) return pumped;
  *count = input_.size();
  return {};
}

PortResult NetPort::Read(std::size_t max, std::vector<std::uint8_t>* out) {
  if (!IsOpen()) return {PortStatus::kIoError, "the connection is closed"};
  if (PortResult pumped = Pump(Clock::time_point{}); !pumped.ok()) return pumped;
  const std::size_t take = std::min(max, input_.size());
  const auto end = input_.begin() + static_cast<std::ptrdiff_t>(take);
  out->insert(out->end(), input_.begin(), end);
  input_.erase(input_.begin(), end);
  return {};
}

PortResult NetPort::DiscardInput() {
  if (!IsOpen()) return {PortStatus::kIoError, "the connection is closed"};
  if (address_.rfc2217 && telnet_.ComPortAgreed()) {
    // The server's buffer goes too; its answer marks where the old input
    // ends. Without an answer in time, what has come is dropped.
    scratch_.clear();
    TelnetClient::AppendPurge(&scratch_);
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(address_.connectTimeoutMs);
    const int before = telnet_.Purges();
    if (PortResult sent = Put(scratch_.data(), scratch_.size(), deadline); !sent.ok()) {
      return sent;
    }
    while (telnet_.Purges() == before && !closedByServer_ && !reset_ && Clock::now() < deadline) {
      if (PortResult pumped = Pump(deadline); !pumped.ok()) return pumped;
    }
    if (telnet_.Purges() != before) return {};
  } else if (PortResult pumped = Pump(Clock::time_point{}); !pumped.ok()) {
    return pumped;
  }
  input_.clear();
  return {};
}

PortResult NetPort::EndSession() {
  // A write that failed has said so already; nothing else is owed.
  if (unsent_) return {};
  const bool owed = written_ > 0;
  const auto verdict = [&](std::string_view what) -> PortResult {
    if (!owed) return {};
    return {PortStatus::kIoError,
            Ended(what) + ": the frame is not known to have reached the line"};
  };
  if (owed) std::this_thread::sleep_until(lineFreeAt_);
  if (PortResult pumped = Pump(Clock::time_point{}); !pumped.ok()) return verdict(pumped.reason);
  if (reset_) return verdict("reset the connection");
  if (closedByServer_) return verdict("closed the connection before the frame was confirmed");
  if (!net_socket::HalfClose(handle_)) return verdict("could not be told the session ends");
  // The server ends its side once it has read everything before our end;
  // what it still sends is dropped.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(address_.connectTimeoutMs);
  while (!closedByServer_ && !reset_ && Clock::now() < deadline) {
    if (PortResult pumped = Pump(deadline); !pumped.ok()) return verdict(pumped.reason);
    input_.clear();
  }
  // A reset right behind the server's end means it left bytes unread.
  if (closedByServer_ && !reset_) {
    if (PortResult pumped = Pump(Clock::time_point{}); !pumped.ok()) {
      return verdict(pumped.reason);
    }
  }
  if (reset_) return verdict("reset the connection");
  if (!closedByServer_) {
    return verdict("did not end the session in " + std::to_string(address_.connectTimeoutMs) +
                   " ms");
  }
  if (!address_.rfc2217 && LooksLikeTelnet(greeting_)) {
    std::string reason = Ended("greets with Telnet negotiation") +
                         ": the port looks like RFC 2217; use rfc2217://" + Where();
    RememberScheme(address_.name, reason);
    return {PortStatus::kIoError, std::move(reason)};
  }
  if (!address_.rfc2217 && !heardOut_) RememberScheme(address_.name, {});
  PortResult delivered;
  if (dropped_ > 0) {
    delivered.note = "dropped " + std::to_string(dropped_) + " bytes " + Where() +
                     " sent beyond the " + std::to_string(kInputLimit) + " a session keeps";
  }
  return delivered;
}

PortResult NetPort::Close() {
  if (!IsOpen()) return {};
  PortResult verdict = EndSession();
  net_socket::Close(handle_, unsent_ || !verdict.ok());
  handle_ = kNoHandle;
  input_.clear();
  lineFreeAt_ = {};
  return verdict;
}

}  // namespace vorne
