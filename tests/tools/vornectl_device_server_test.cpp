// vornectl as an installer runs it against device servers that cannot take
// the frames: the wrong scheme either way, a line another client holds, a
// server that never reads. Each run must fail, say why, and leave the
// camera as still as it was.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "sim/runner.h"
#include "support/hostile_server.h"
#include "support/run_program.h"
#include "support/ser2net_server.h"

namespace {

using namespace std::chrono_literals;
using namespace vorne_test;

// A device server is named by its URL in place of a device path. Each run sends left, a short
// sleep and stop.
ProgramResult Move(const std::string& url) {
  return RunProgram(VORNECTL_PATH,
                    {"move", "--type", "PELCO_D", "--device", url, "left", "sleep", "50", "stop"});
}

// A client that holds a connection to `port` until it goes.
class HeldLine {
 public:
  // SOCK_CLOEXEC keeps the socket from being inherited across exec by the vornectl runs started
  // while it is held.
  explicit HeldLine(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in at = Loopback(port);
    // The result is only recorded here; callers assert it through Connected.
    connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) == 0;
    std::this_thread::sleep_for(200ms);  // until the server has given it the line
  }
  // Closing the socket releases the line to the next client.
  ~HeldLine() { close(fd_); }
  bool Connected() const { return connected_; }

 private:
  int fd_;
  bool connected_ = false;
};

TEST(VornectlDeviceServer, AWrongSchemeFailsNamesTheRightOneAndMovesNoCamera) {
  struct Case {
    bool serverRfc2217;
    const char* scheme;  // the one the installer wrote
    const char* advice;
  };
  // Each case uses the scheme the server does not speak, and expects the advice to name the one it
  // does.
  const Case cases[] = {
      {false, "rfc2217://", "use tcp://"},
      {true, "tcp://", "use rfc2217://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    auto camera = sim::Runner::OnPty(sim::Protocol::kPelcoD);
    // One port, wired to the camera, set to 9600 baud, no parity, 8 data bits and 1 stop bit.
    Ser2net server({{camera->Path(), c.serverRfc2217}}, "9600n81");
    ASSERT_EQ(server.Error(), "");
    const std::string url = server.Url(0);
    const std::string wrong = c.scheme + url.substr(url.find("://") + 3);
    const ProgramResult result = Move(wrong);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    // The advice may be printed on either stream.
    EXPECT_NE((result.out + result.err).find(c.advice), std::string::npos) << result.err;
    // Gives any frame that did get through time to reach the camera before its state is read.
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(camera->State().Moving()) << camera->State().Describe();
  }
}

TEST(VornectlDeviceServer, ALineAnotherClientHoldsAndAServerThatNeverReadsBothFail) {
  for (const bool rfc2217 : {false, true}) {
    SCOPED_TRACE(rfc2217 ? "RFC 2217" : "raw");
    auto camera = sim::Runner::OnPty(sim::Protocol::kPelcoD);
    Ser2net server({{camera->Path(), rfc2217}}, "9600n81");
    ASSERT_EQ(server.Error(), "");
    const std::string url = server.Url(0);
    // The port number is the text after the last colon of the URL. The held connection takes the
    // line before vornectl asks for it.
    HeldLine other(std::stoi(url.substr(url.rfind(':') + 1)));
    ASSERT_TRUE(other.Connected());
    const ProgramResult result = Move(url);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    // An empty frame list shows the line held by the other client carried nothing from this run.
    EXPECT_TRUE(camera->Frames().empty()) << "the held line carried a frame";
  }
  HostileServer silent(Hostility::kNeverReads);
  const ProgramResult result = Move(silent.Url(false));
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  // A server that never reads makes the run fail, and the message says the session did not end.
  EXPECT_NE(result.err.find("did not end the session"), std::string::npos) << result.err;
}

// ports judges a device server as the module would, within its bound and
// sending nothing to it.
TEST(VornectlDeviceServer, PortsProbesDeviceServersAndSaysWhatTheyAre) {
  HostileServer raw(Hostility::kPolite);
  HostileServer telnet(Hostility::kTelnet);
  HostileServer busy(Hostility::kRefuses);
  // The server lives only inside the lambda. Only its port number is kept, and the case below
  // expects a connection to it to be refused.
  const int closed = [] {
    HostileServer gone(Hostility::kPolite);
    return gone.Port();
  }();
  struct Case {
    std::string url;
    const char* verdict;
  };
  // Each server kind is probed under both schemes, alongside a server that hangs up, a refused
  // connection and a URL with no port.
  const Case cases[] = {
      {raw.Url(false), "reachable, raw"},
      {raw.Url(true),
       "reachable, but it answered no Telnet negotiation: the port looks raw; use tcp://"},
      {telnet.Url(true), "reachable, Telnet (RFC 2217)"},
      {telnet.Url(false),
       "reachable, but it greets with Telnet negotiation: the port looks like RFC 2217; use "
       "rfc2217://"},
      {busy.Url(false), "unreachable: the server hung up at once"},
      {"tcp://127.0.0.1:" + std::to_string(closed) + "?connect_timeout_ms=100",
       "unreachable: connection refused"},
      {"tcp://127.0.0.1", "not a device-server name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The URL is given through VORNE_COM3, so it is listed as COM3 together with where it came
    // from.
    const ProgramResult text = RunProgram(VORNECTL_PATH, {"ports"}, {{"VORNE_COM3", c.url}});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("COM3 = " + c.url + "  (from VORNE_COM3, " + c.verdict),
              std::string::npos)
        << text.out;
  }
  const ProgramResult json =
      RunProgram(VORNECTL_PATH, {"--json", "ports", "--device", telnet.Url(true)});
  const auto com1 = nlohmann::json::parse(json.out).at("com_ports").at(0);
  EXPECT_TRUE(com1.at("reachable").get<bool>()) << com1.dump();
  EXPECT_EQ(com1.at("server"), "telnet");
  // The raw server's first session, from the first case, must have received nothing: probing only
  // listens.
  EXPECT_TRUE(raw.Sessions().at(0).received.empty()) << "the probe sent bytes to a raw line";
}

}  // namespace
