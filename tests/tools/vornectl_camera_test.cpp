// vornectl against simulated cameras: move for every serial type,
// interactive through a terminal, and the whole demo.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "sim/runner.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "support/terminal_program.h"

namespace {

using namespace std::chrono_literals;
using vorne_test::ChildProcess;
using vorne_test::RunProgram;
using vorne_test::Stream;

// How long a program may take to show what the test waits for.
constexpr auto kShows = 10s;

// The local modes a cooked terminal has and raw input takes away.
constexpr unsigned kCookedModes = ICANON | ECHO | ISIG;

// vornectl at a terminal of its own.
struct AtATerminal : vorne_test::TerminalProgram {
  explicit AtATerminal(const std::vector<std::string>& args,
                       std::map<std::string, std::string> env = {})
      : TerminalProgram(VORNECTL_PATH, args, std::move(env)) {}
};

bool AnyFrameMeans(const std::vector<sim::Event>& frames, const std::string& words) {
  for (const sim::Event& e : frames) {
    if (e.meaning.find(words) != std::string::npos) return true;
  }
  return false;
}

class MoveTest : public ::testing::TestWithParam<sim::Protocol> {};

// Runs one move through COM2 at 9600 baud with address 2. VORNE_COM2 points COM2 at the simulated
// camera's path, so the test also shows that the environment decides which device a port number
// opens.
TEST_P(MoveTest, PutsUnderstoodFramesOnTheLineAndLeavesTheCameraStopped) {
  auto runner = sim::Runner::OnPty(GetParam());
  const std::string type(sim::TypeName(GetParam()));
  const auto result = RunProgram(VORNECTL_PATH,
                                 {"move", "--type", type, "--port", "2", "--baud", "9600",
                                  "--address", "2", "left", "sleep", "30", "zoom-in", "stop"},
                                 {{"VORNE_COM2", runner->Path()}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The module's own log line on stderr shows that port 2, not a default, was the one set.
  EXPECT_NE(result.err.find("module: Set Control COM Port 2."), std::string::npos) << result.err;
  // Stop is the last word of the list, so a decoded frame meaning stop shows the whole list
  // reached the camera. The wait gives up after 5 s.
  ASSERT_TRUE(runner->WaitFor(
      [](const std::vector<sim::Event>& events) {
        for (const auto& e : events) {
          if (e.kind == sim::Event::Kind::kFrame && e.meaning.find("stop") != std::string::npos) {
            return true;
          }
        }
        return false;
      },
      5s));
  std::this_thread::sleep_for(150ms);  // let the line go quiet
  const auto frames = runner->Frames();
  // The first motion word must have produced a frame the simulator decodes as pan left.
  EXPECT_TRUE(AnyFrameMeans(frames, "pan left")) << type;
  // Every event is checked, not only frames. None may be undecodable bytes, and no frame may fail
  // its check, for example with a wrong checksum.
  for (const sim::Event& e : runner->Events()) {
    EXPECT_NE(e.kind, sim::Event::Kind::kGarbage) << type << ": " << e.meaning;
    EXPECT_NE(e.check.verdict, sim::Check::Verdict::kBad) << type << ": " << e.meaning;
  }
  // The simulated camera's own state must be at rest. Describe spells that state out when the
  // check fails.
  EXPECT_FALSE(runner->State().Moving()) << runner->State().Describe();
}

// gtest allows only letters, digits and underscores in test names, so hyphens are dropped from the
// alias. For example, "a-b" becomes "ab".
std::string ProtocolTestName(const ::testing::TestParamInfo<sim::Protocol>& info) {
  std::string name;
  for (char c : sim::Alias(info.param)) {
    if (c != '-') name += c;
  }
  return name;
}

// Makes one test per entry of sim::kAllProtocols, each named by ProtocolTestName.
INSTANTIATE_TEST_SUITE_P(SerialTypes, MoveTest, ::testing::ValuesIn(sim::kAllProtocols),
                         ProtocolTestName);

// No --port or --device is given, yet the expected error is about the vendor library. So for this
// type the library check comes before the port requirement. Exit 2 is the usage-error code used
// throughout.
TEST(Vornectl, VendorTypeWithoutItsLibraryIsAnErrorAndNeedsNoPort) {
  const auto result = RunProgram(VORNECTL_PATH, {"move", "--type", "RC20", "left", "stop"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("RC20 needs its vendor library"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("CDLL_301P.dll, which is missing"), std::string::npos) << result.err;
}

// The camera's last word: no motion left running, and the last frame a stop.
void ExpectStopped(sim::Runner& camera, const std::string& what) {
  std::this_thread::sleep_for(150ms);  // let the line go quiet
  EXPECT_FALSE(camera.State().Moving()) << what << ": " << camera.State().Describe();
  const auto frames = camera.Frames();
  // A run ended before any frame left (the "" case below) has no frames. Then only the camera's
  // motion state is judged.
  if (!frames.empty()) {
    EXPECT_NE(frames.back().meaning.find("stop"), std::string::npos)
        << what << ": " << frames.back().meaning;
  }
}

// The signal to send, and the text the terminal must show before it is sent.
struct StopCase {
  int signal;
  const char* waitFor;  // "" signals at once, before the module is even loaded
};

TEST(Vornectl, ASignalAtAnyPointOfAMoveLeavesTheCameraStopped) {
  // The cases signal before the module loads, after the banner naming type and port, during left
  // and during zoom-in, using SIGINT, SIGTERM and SIGHUP. A fresh camera per case keeps one case's
  // frames out of the next.
  const StopCase cases[] = {
      {SIGINT, ""},      {SIGINT, "vornectl: PELCO_D on COM1"},
      {SIGINT, "left:"}, {SIGTERM, "left:"},
      {SIGHUP, "left:"}, {SIGTERM, "zoom-in:"},
  };
  for (const StopCase& c : cases) {
    auto camera = sim::Runner::OnPty(sim::Protocol::kPelcoD);
    // strsignal supplies the signal's readable name, so failure messages say which case broke.
    const std::string what = std::string(strsignal(c.signal)) + " at '" + c.waitFor + "'";
    const auto started = std::chrono::steady_clock::now();
    // The options come after the motion words here, so the order of options and words must not
    // matter to the parser.
    AtATerminal user({"move", "left", "zoom-in", "sleep", "8000", "stop", "--type", "PELCO_D",
                      "--device", camera->Path()});
    ASSERT_TRUE(user.program.Started()) << user.program.Error();
    ASSERT_TRUE(user.Shows(c.waitFor)) << what << "\n" << user.Screen();
    user.program.Signal(c.signal);
    // By the shell convention, a run ended by signal n reports 128+n. For example, SIGINT (2)
    // gives 130 and SIGTERM (15) gives 143.
    EXPECT_EQ(user.program.Wait().ShellCode(), 128 + c.signal) << what << "\n" << user.Screen();
    // The clock runs from before the program starts. Ending within 6 s shows that the signal cut
    // the 8000 sleep short instead of waiting it out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s) << what;
    ExpectStopped(*camera, what);
  }
}

TEST(Vornectl, AClosedOutputEndsTheMoveWithTheCameraStopped) {
  auto camera = sim::Runner::OnPty(sim::Protocol::kPelcoD);
  const auto started = std::chrono::steady_clock::now();
  // Standard error goes to null, so only standard output is read and then closed.
  ChildProcess program(
      vorne_test::ChildCommand(VORNECTL_PATH, {"move", "--type", "PELCO_D", "--device",
                                               camera->Path(), "left", "sleep", "8000", "stop"})
          .Err(Stream::kNull));
  // "left:" on standard output means the first motion is under way before the output is closed.
  ASSERT_TRUE(program.Out().WaitFor("left:", kShows)) << program.Out().Text();
  program.CloseOut();  // as `| head -1` does
  // Writing to a pipe with no reader raises SIGPIPE, so the expected code is 128+13 = 141.
  EXPECT_EQ(program.Wait().ShellCode(), 128 + SIGPIPE);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
  // The frames were written before the program ended, not yet read.
  ASSERT_TRUE(camera->WaitForFrames(2, 5s));
  // At least one frame must be pan left, so the stop check that follows is about a camera that
  // really moved.
  ASSERT_TRUE(AnyFrameMeans(camera->Frames(), "pan left"));
  ExpectStopped(*camera, "closed output");
}

// Runs vornectl interactive on a new terminal and types at it.
TEST(Vornectl, InteractiveSteersWithKeysAndRestoresTheTerminal) {
  auto camera = sim::Runner::OnPty(sim::Protocol::kPelcoD);
  // Port 1 is reached through VORNE_COM1, as a user would set it.
  AtATerminal user({"interactive", "--type", "PELCO_D", "--port", "1"},
                   {{"VORNE_COM1", camera->Path()}});
  // Precondition: the new terminal starts cooked. Without it, the restore check after exit would
  // prove nothing.
  ASSERT_EQ(user.modesBefore & kCookedModes, kCookedModes);
  ASSERT_TRUE(user.Shows("q quits")) << user.Screen();  // shown once the terminal is raw
  // While interactive runs, canonical mode, echo and ISIG are all cleared. Keys then arrive byte
  // by byte, and Ctrl-C comes in as a byte instead of a signal from the terminal.
  EXPECT_EQ(user.LocalModes() & kCookedModes, 0u);
  user.tty.Type("\x1b[D");  // left arrow
  // The left arrow maps to Command(1), the same call number that move prints for left.
  ASSERT_TRUE(user.Shows("left: Command(1) = ")) << user.Screen();
  user.tty.Type("\x1b[A");  // up arrow: stop, then tilt up
  ASSERT_TRUE(user.Shows("up: Command(3) = ")) << user.Screen();
  // A space, then q to quit. Together with the arrows, this leaves four frames, checked below.
  user.tty.Type(" q");
  ASSERT_TRUE(user.Shows("bye")) << user.Screen();
  EXPECT_EQ(user.program.Wait().ShellCode(), 0) << user.Screen();

  // After a clean exit the terminal must be back in cooked mode.
  EXPECT_EQ(user.LocalModes() & kCookedModes, kCookedModes);

  // The program has ended, but the camera may not have read every frame yet. So the test waits for
  // four frames, then lets the line go quiet before reading them.
  ASSERT_TRUE(camera->WaitForFrames(4, 5s));
  std::this_thread::sleep_for(150ms);
  const auto frames = camera->Frames();
  ASSERT_GE(frames.size(), 4u);
  // The order matters: each new motion is preceded by a stop, and the session ends with one.
  EXPECT_NE(frames[0].meaning.find("pan left"), std::string::npos) << frames[0].meaning;
  EXPECT_NE(frames[1].meaning.find("stop"), std::string::npos) << frames[1].meaning;
  EXPECT_NE(frames[2].meaning.find("tilt up"), std::string::npos) << frames[2].meaning;
  EXPECT_NE(frames[3].meaning.find("stop"), std::string::npos) << frames[3].meaning;
  EXPECT_FALSE(camera->State().Moving());
}

TEST(Vornectl, InteractiveStopsTheCameraOnSignalsCtrlCAndAHangUp) {
  enum class How { kSignal, kCtrlC, kHangUp };
  struct Case {
    How how;
    int signal;
    int exitCode;  // -1: any of 128+n (a hang-up may be seen as SIGHUP or a dead output)
  };
  // Each way of ending is tried on its own fresh camera. SIGINT's 130 is 128+2.
  const Case cases[] = {
      {How::kSignal, SIGTERM, 128 + SIGTERM},
      {How::kSignal, SIGINT, 130},
      {How::kSignal, SIGHUP, 128 + SIGHUP},
      {How::kCtrlC, 0, 130},
      {How::kHangUp, 0, -1},
  };
  for (const Case& c : cases) {
    auto camera = sim::Runner::OnPty(sim::Protocol::kPelcoD);
    AtATerminal user({"interactive", "--type", "PELCO_D", "--device", camera->Path()});
    ASSERT_EQ(user.modesBefore & kCookedModes, kCookedModes);
    ASSERT_TRUE(user.Shows("q quits")) << user.Screen();
    user.tty.Type("\x1b[D+");  // pan left and zoom in
    // Zoom-in has been sent after pan left, so the camera is moving when the session is ended.
    ASSERT_TRUE(user.Shows("zoom-in: Command(5)")) << user.Screen();
    switch (c.how) {
      case How::kSignal: user.program.Signal(c.signal); break;
      // 0x03 is Ctrl-C. With ISIG cleared it reaches the program as a byte, and the program must
      // still end with 130, as if interrupted.
      case How::kCtrlC: user.tty.Type("\x03"); break;
      case How::kHangUp: user.HangUp(); break;
    }
    const int code = user.program.Wait().ShellCode();
    if (c.exitCode < 0) {
      // A hang-up is only required to end with some code above 128.
      EXPECT_GT(code, 128) << user.Screen();
    } else {
      EXPECT_EQ(code, c.exitCode) << user.Screen();
    }
    // After a hang-up the terminal is gone, so its modes are not checked.
    if (c.how != How::kHangUp) {
      EXPECT_EQ(user.LocalModes() & kCookedModes, kCookedModes)
          << "case " << static_cast<int>(c.how);
    }
    // The enum value in the message is 0 for a signal, 1 for Ctrl-C and 2 for a hang-up.
    ExpectStopped(*camera, "interactive, case " + std::to_string(static_cast<int>(c.how)));
  }
}

TEST(Vornectl, TacFailuresAreJudgedAndFailTheRun) {
  struct Case {
    sim::ReplyMode mode;
    const char* verdict;
  };
  // Each verdict is the start of the text expected after "left: COM1 " on stderr. A null verdict
  // marks the right reply, which must succeed.
  const Case cases[] = {
      {sim::ReplyMode::kWrongChecksum, "reply checksum wrong (expected "},
      {sim::ReplyMode::kSilent, "no reply in 200 ms"},
      {sim::ReplyMode::kShort, "short reply ("},
      {sim::ReplyMode::kRight, nullptr},
  };
  for (const Case& c : cases) {
    sim::RunnerOptions options;
    options.replyMode = c.mode;
    auto camera = sim::Runner::OnPty(sim::Protocol::kTac, options);
    const auto result = RunProgram(
        VORNECTL_PATH, {"move", "--type", "TAC", "--device", camera->Path(), "left", "stop"});
    const std::string mode(sim::ReplyModeName(c.mode));
    if (c.verdict == nullptr) {
      EXPECT_EQ(result.exitCode, 0) << mode << "\n" << result.err;
      continue;
    }
    // Exit 1 is a failed run, kept apart from usage errors, which exit with 2.
    EXPECT_EQ(result.exitCode, 1) << mode << "\n" << result.err;
    EXPECT_NE(result.err.find(std::string("left: COM1 ") + c.verdict), std::string::npos)
        << mode << "\n"
        << result.err;
    // The call itself still returns S_OK. The tool marks it failed, so success is judged from the
    // reply and not from the return code.
    EXPECT_NE(result.out.find("left: Command(1) = S_OK, but failed"), std::string::npos)
        << result.out;
  }
}

// Needs the module's own verdict lines and Z-marked stamps in the trace.
TEST(Vornectl, TheTraceFileCarriesTheVerdictWithUtcStamps) {
  sim::RunnerOptions options;
  options.replyMode = sim::ReplyMode::kWrongChecksum;
  auto camera = sim::Runner::OnPty(sim::Protocol::kTac, options);
  // mkstemp replaces the X's and creates the file. The descriptor is closed at once, and only the
  // name is kept to pass as VORNE_TRACE.
  char tracePath[] = "/tmp/vorne-trace-XXXXXX";
  close(mkstemp(tracePath));
  // TZ is set to a zone other than UTC, so stamps written in local time would be told apart from
  // UTC ones.
  const auto result =
      RunProgram(VORNECTL_PATH, {"move", "--type", "TAC", "--device", camera->Path(), "left"},
                 {{"VORNE_TRACE", tracePath}, {"TZ", "Europe/Berlin"}});
  EXPECT_EQ(result.exitCode, 1);
  std::ifstream in(tracePath);
  std::string line;
  bool verdict = false;
  // The pattern is a date, a time to milliseconds, a literal Z, then "COM1 ". Every trace line
  // must match it.
  const std::regex stamp(
      "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z COM1 .*");
  std::string unstamped;
  while (std::getline(in, line)) {
    // Only the first unmatched line is kept, to show in the failure message.
    if (unstamped.empty() && !std::regex_match(line, stamp)) unstamped = line;
    verdict = verdict || line.find("COM1 reply checksum wrong (expected ") != std::string::npos;
  }
  // An empty string here means every line carried the stamp.
  EXPECT_EQ(unstamped, "") << "a line without the UTC stamp";
  EXPECT_TRUE(verdict) << "no verdict line in the trace";
  unlink(tracePath);
}

TEST(Vornectl, JsonGivesOneObjectPerCallWithTheWireBytes) {
  auto camera = sim::Runner::OnPty(sim::Protocol::kPelcoD);
  const auto result = RunProgram(VORNECTL_PATH, {"--json", "move", "--type", "PELCO_D", "--device",
                                                 camera->Path(), "--address", "3", "left", "stop"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::istringstream lines(result.out);
  std::vector<nlohmann::json> objects;
  // Each line must be one JSON object. parse throws on anything else, which fails the test.
  for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
  std::vector<std::string> actions;
  for (const auto& o : objects) actions.push_back(o.at("action"));
  // The run's calls in order: setup (create, controller, port, address), one object per motion
  // word, then end and destroy.
  EXPECT_EQ(actions, (std::vector<std::string>{"create", "controller", "port", "address", "left",
                                               "stop", "end", "destroy"}));
  // By the order above, index 4 is the left call.
  const auto& left = objects.at(4);
  EXPECT_EQ(left.at("call"), "Command(1)");
  EXPECT_EQ(left.at("result"), "S_OK");
  EXPECT_TRUE(left.at("ok").get<bool>());
  const auto& wire = left.at("wire");
  const auto frame = std::find_if(wire.begin(), wire.end(), [](const nlohmann::json& entry) {
    // The 7 outgoing bytes hold 03 for --address 3, and the last byte is the sum of the five
    // before it: 03+00+04+20+00 = 0x27.
    return entry.at("text") == "COM1 out 7: FF 03 00 04 20 00 27";
  });
  ASSERT_NE(frame, wire.end()) << left.dump();
  EXPECT_EQ(frame->at("direction"), "out");
  EXPECT_EQ(frame->at("hex"), "FF 03 00 04 20 00 27");
  EXPECT_NE(frame->at("meaning").get<std::string>().find("pan left"), std::string::npos)
      << frame->dump();
  // Index 3 is the address call, whose first log line echoes the address that was set.
  EXPECT_EQ(objects.at(3).at("log").at(0), "Set AddrCode 3.");
}

// Every subcommand's standard output is JSON alone with --json, before or
// after the subcommand.
TEST(Vornectl, JsonOnEverySubcommandParses) {
  auto camera = sim::Runner::OnPty(sim::Protocol::kPelcoD);
  const std::vector<std::vector<std::string>> runs = {
      {"--json", "types"},
      {"ports", "--json"},
      {"--json", "demo", "--type", "pelco-d", "--compact"},
      {"move", "--json", "--type", "PELCO_D", "--device", camera->Path(), "left", "stop"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args.at(1));
    // VORNE_COM1 points at the camera for every run, so runs that look at COM1 find a device.
    const auto result = RunProgram(VORNECTL_PATH, args, {{"VORNE_COM1", camera->Path()}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    std::size_t objects = 0;
    // accept checks each line without throwing, and the loop counts the lines as it goes.
    for (std::string line; std::getline(lines, line); ++objects) {
      EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
    // At least one line is required, so empty output cannot pass as valid JSON.
    EXPECT_GT(objects, 0u);
  }
}

TEST(Vornectl, DemoOfAllTypesSucceeds) {
  const auto result = RunProgram(VORNECTL_PATH, {"demo", "--all", "--compact"});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  std::size_t oks = 0;
  // Counts lines ending in "  ok". Searching again from at+1 moves past the match just counted.
  for (std::size_t at = result.out.find("  ok\n"); at != std::string::npos;
       at = result.out.find("  ok\n", at + 1)) {
    ++oks;
  }
  // Eight types are listed by `types`, and the demo must report eight "ok" lines.
  EXPECT_EQ(oks, 8u) << result.out;
  // Pelco-P's zoom is shown as the camera reads it, not hidden.
  EXPECT_NE(result.out.find("zoom out (wide), address 2"), std::string::npos);
}

}  // namespace
