// vorne-camsim as a user runs it: argument errors, and one frame through a
// pseudo-terminal from start to Ctrl-C.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim/decoder.h"
#include "sim/fd.h"
#include "support/child_process.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using vorne_test::ChildProcess;

// vorne-camsim started with pipes on its output and error streams.
class Camsim : public ChildProcess {
 public:
  // Starts vorne-camsim with `args`; a failed start is recorded as a test failure with its error
  // text, but the object is still built and the test goes on.
  explicit Camsim(const std::vector<std::string>& args)
      : ChildProcess(vorne_test::ChildCommand(VORNE_CAMSIM_PATH, args)) {
    EXPECT_TRUE(Started()) << Error();
  }

  // The next line of the output stream, or "" after `timeout`.
  std::string ReadLine(std::chrono::milliseconds timeout) { return Out().NextLine(timeout); }
  // The exit code; -1 when a signal ended it.
  int Exit() { return Wait().code; }
  // All of the error stream, once the simulator has ended.
  std::string Stderr() { return Err().ReadToEnd(); }
};

// One bad command line and a piece of text that the simulator's error stream must contain.
struct UsageCase {
  std::vector<std::string> args;
  const char* message;
};

// Prints a case as the command line it runs, so a failing parameter is shown in a form that can be
// pasted into a shell.
std::ostream& operator<<(std::ostream& os, const UsageCase& c) {
  os << "vorne-camsim";
  for (const std::string& a : c.args) os << " " << a;
  return os;
}

class CamsimUsageTest : public ::testing::TestWithParam<UsageCase> {};

// Exit code 2 marks an argument error. The message is matched as a substring, so short entries
// such as "1234" or "--com" only check that the offending value or option is named.
TEST_P(CamsimUsageTest, ExitsWithTwoAndSaysWhy) {
  Camsim camsim(GetParam().args);
  EXPECT_EQ(camsim.Exit(), 2);
  EXPECT_THAT(camsim.Stderr(), HasSubstr(GetParam().message));
}

// Covers a missing type, a type with no serial line, neither or both of --device and --pty, an
// unknown reply mode, an unusable rate, and options that only fit other settings.
INSTANTIATE_TEST_SUITE_P(
    BadArguments, CamsimUsageTest,
    ::testing::Values(
        UsageCase{{}, "--type is required"},
        UsageCase{{"--type", "RC20", "--pty"},
                  "RC20 drives its camera through a vendor library, not a serial line; choose one "
                  "of EVI_D31 (visca), PELCO_D (pelco-d), "
                  "PELCO_P (pelco-p), VIDEOTREC_PWT (videotrec), VC_C50i (canon), TAC (tac)"},
        UsageCase{{"--type", "TAC"}, "give one of --device PATH or --pty"},
        UsageCase{{"--type", "TAC", "--pty", "--device", "/dev/ttyS0"}, "excludes"},
        UsageCase{{"--type", "TAC", "--pty", "--reply", "loud"},
                  "unknown reply mode 'loud'; choose one of right, wrong-checksum, short, "
                  "silent, delayed"},
        UsageCase{{"--type", "TAC", "--device", "/dev/ttyS0", "--baud", "1234"}, "1234"},
        UsageCase{{"--type", "TAC", "--pty", "--com", "9"}, "--com"},
        UsageCase{{"--type", "TAC", "--pty", "--bogus"}, "--bogus"},
        UsageCase{{"--type", "pelco-d", "--pty", "--reply", "silent"}, "--reply is for TAC only"},
        UsageCase{{"--type", "TAC", "--device", "/dev/ttyS0", "--link", "/tmp/x"},
                  "--link names a pseudo-terminal"}));

// The arguments are valid here, so a device that cannot be opened gives exit code 1 rather than
// the usage code 2.
TEST(CamsimTest, DeviceThatCannotBeOpenedExitsWithOne) {
  Camsim camsim({"--type", "visca", "--device", "/nonexistent/ttyUSB9"});
  EXPECT_EQ(camsim.Exit(), 1);
  EXPECT_THAT(camsim.Stderr(), HasSubstr("cannot open /nonexistent/ttyUSB9"));
}

// Writes `hex` to the camera's line as the module does: open, write, close.
void SendFrame(const std::string& path, const char* hex) {
  // The whole frame must go out in one write call.
  Fd client(::open(path.c_str(), O_RDWR | O_NOCTTY));
  ASSERT_TRUE(client.valid()) << path;
  // `hex` must parse, because the optional result is dereferenced without a check.
  const Bytes frame = *ParseHex(hex);
  ASSERT_EQ(::write(client.get(), frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
}

TEST(CamsimTest, OneFrameThroughAPseudoTerminal) {
  Camsim camsim({"--type", "pelco-d", "--pty", "--com", "3"});
  // Scripts read the first line of standard output for the device.
  const std::string environment = camsim.ReadLine(5000ms);
  // `rfind` at position 0 tests for the prefix, and the device path is what follows it:
  // "VORNE_COM3=/dev/pts/4" gives "/dev/pts/4".
  ASSERT_EQ(environment.rfind("VORNE_COM3=/dev/", 0), 0u) << environment;
  const std::string path = environment.substr(std::string("VORNE_COM3=").size());

  SendFrame(path, "FF 01 00 04 20 00 25");
  // Reads up to five lines and passes over any without " rx ", so other output before the decoded
  // frame does not fail the test.
  std::string line;
  for (int i = 0; i < 5 && line.find(" rx ") == std::string::npos; ++i)
    line = camsim.ReadLine(5000ms);
  // The Pelco-D checksum is the sum of bytes two to six modulo 256: 0x01 + 0x00 + 0x04 + 0x20 +
  // 0x00 = 0x25, which matches the last byte.
  EXPECT_THAT(line, HasSubstr(" rx FF 01 00 04 20 00 25 | pan left, speed 0x20, address 1 | "
                              "checksum ok | pan "));
  EXPECT_THAT(line, HasSubstr("(left)"));
  // Each rx line begins with a UTC time stamp given to the millisecond.
  EXPECT_THAT(line, ::testing::MatchesRegex("^[0-9]{4}-[0-9]{2}-[0-9]{2} "
                                            "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z rx .*"));

  // SIGINT ends it with code 0, and the closing banner on the error stream counts one frame and no
  // faults.
  camsim.Signal(SIGINT);
  EXPECT_EQ(camsim.Exit(), 0);
  const std::string banner = camsim.Stderr();
  EXPECT_THAT(banner, HasSubstr("simulating PELCO_D (camera type 5) on " + path));
  EXPECT_THAT(banner, HasSubstr("stopped: 1 frames, 0 with a bad checksum, 0 stray bytes"));
}

TEST(CamsimTest, StrictFailsAfterABadFrameAndTheLinkNamesTheLine) {
  char folder[] = "/tmp/vorne-camsim-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string link = std::string(folder) + "/camera";
  {
    // With --link, the first output line names the link instead of the /dev path, and --strict
    // turns a bad frame into exit code 1.
    Camsim camsim({"--type", "pelco-d", "--pty", "--strict", "--link", link});
    ASSERT_EQ(camsim.ReadLine(5000ms), "VORNE_COM1=" + link);
    // The byte sum is 0x25, so 0x24 fails the check.
    SendFrame(link, "FF 01 00 04 20 00 24");  // checksum one off
    EXPECT_THAT(camsim.ReadLine(5000ms), HasSubstr("checksum BAD"));
    camsim.Signal(SIGHUP);
    EXPECT_EQ(camsim.Exit(), 1);
    EXPECT_THAT(camsim.Stderr(), HasSubstr("1 with a bad checksum"));
  }
  // The simulator removes its link when it ends.
  EXPECT_EQ(::access(link.c_str(), F_OK), -1) << "the link outlived the simulator";
  ::rmdir(folder);
}

// With --strict and silent replies but no frame sent, SIGTERM still gives exit code 0.
TEST(CamsimTest, TerminateEndsItCleanlyToo) {
  Camsim camsim({"--type", "TAC", "--pty", "--reply", "silent", "--strict"});
  EXPECT_THAT(camsim.ReadLine(5000ms), HasSubstr("VORNE_COM1="));
  camsim.Signal(SIGTERM);
  EXPECT_EQ(camsim.Exit(), 0);
}

}  // namespace
}  // namespace sim
