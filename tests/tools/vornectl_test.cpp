// vornectl as a user runs it: arguments, exit codes and what it prints.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "sim/runner.h"
#include "support/child_process.h"
#include "support/pty_pair.h"
#include "support/run_program.h"
#include "support/terminal_program.h"

namespace {

using vorne_test::RunProgram;

// Each type is listed as its index followed by its name.
TEST(Vornectl, TypesListsTheEightCameraTypesThroughTheModule) {
  const auto result = RunProgram(VORNECTL_PATH, {"types"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* name : {"0    EVI_D31", "1    RC20", "2    SU_320", "3    TAC",
                           "4    VIDEOTREC_PWT", "5    PELCO_D", "6    VC_C50i", "7    PELCO_P"}) {
    EXPECT_NE(result.out.find(name), std::string::npos) << name << "\n" << result.out;
  }
}

TEST(Vornectl, UsageErrorsExitWithTwoAndNameTheChoices) {
  struct Case {
    std::vector<std::string> args;
    const char* expectedInError;
  };
  // The cases cover a module that won't load, type and port ranges, motion words, sleep, missing
  // options, baud, address ranges, options a type does not take, subcommands and near misses.
  // Every one must exit with 2.
  const Case cases[] = {
      {{"--module", "/nonexistent/vorne.so", "types"}, "cannot load module"},
      {{"move", "--type", "FOO", "--port", "1", "stop"}, "EVI_D31 (0)"},
      {{"move", "--type", "8", "--port", "1", "stop"}, "PELCO_P (7)"},
      {{"move", "--type", "PELCO_D", "--port", "5", "stop"}, "1 to 4"},
      {{"move", "--type", "PELCO_D", "--port", "one", "stop"}, "port"},
      {{"move", "--type", "PELCO_D", "--port", "1", "jump"}, "zoom-in"},
      {{"move", "--type", "PELCO_D", "--port", "1", "sleep", "soon"}, "sleep needs a number"},
      {{"move", "--type", "PELCO_D", "--port", "1", "left", "sleep"}, "sleep needs a number"},
      {{"types", "--module", "/nonexistent/vorne.so"}, "cannot load module"},
      {{"move", "stop"}, "--type is required"},
      {{"move", "--type", "PELCO_D", "stop"}, "needs --port N (COM1 to COM4) or --device PATH"},
      {{"move", "--type", "PELCO_D", "--port", "1", "--baud", "12345", "stop"},
       "cannot run at 12345 baud"},
      {{"move", "--type", "PELCO_D", "--port", "1", "--address", "999", "stop"},
       "PELCO_D addresses are 0 to 255"},
      {{"move", "--type", "PELCO_P", "--port", "1", "--address", "0", "stop"},
       "PELCO_P address codes are 1 to 256"},
      {{"move", "--type", "SU_320", "--port", "1", "stop"}, "uses no serial port"},
      {{"move", "--type", "SU_320", "--baud", "9600", "stop"}, "takes no baud rate"},
      {{"move", "--type", "PELCO_D", "--port", "1", "--baud", "fast", "stop"}, "baud"},
      {{"launch"}, "subcommand"},
      {{}, "subcommand"},
      // Near misses name the word meant.
      {{"mvoe", "--type", "PELCO_D", "--port", "1", "stop"}, "did you mean 'move'?"},
      {{"move", "--devcie", "/dev/ttyUSB0", "left"}, "did you mean '--device'?"},
      {{"--jsno", "ports"}, "did you mean '--json'?"},
      {{"move", "--type", "PELCO_D", "--port", "1", "lefft"}, "did you mean 'left'?"},
      {{"move", "--type", "pelko-d", "--port", "1", "stop"}, "did you mean 'PELCO_D'?"},
      {{"interactive", "--type", "VC_C50"}, "did you mean 'VC_C50i'?"},
      {{"demo", "--type", "viska"}, "did you mean 'EVI_D31'?"},
      // A warning leaves the exit code to what follows it.
      {{"--module", "/nonexistent/vorne.so", "move", "--type", "PELCO_D", "--port", "1",
        "--address", "255", "stop"},
       "warning: PELCO_D address 255 is the broadcast address"},
  };
  for (const Case& c : cases) {
    const auto result = RunProgram(VORNECTL_PATH, c.args);
    std::string joined;
    // The arguments are joined so each failure message shows the whole command line.
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(result.exitCode, 2) << joined << "\n" << result.err;
    // The expected text may be on either stream.
    EXPECT_NE((result.err + result.out).find(c.expectedInError), std::string::npos)
        << joined << "\n"
        << result.err;
  }
}

TEST(Vornectl, AFrameThatNeverLeftFailsTheRunAndPointsToTheTrace) {
  // Commands answer S_OK whatever the port did, so the module's log decides.
  // The type name is matched without regard to case.
  const auto result =
      RunProgram(VORNECTL_PATH, {"move", "--type", "pelco_d", "--port", "1", "left", "stop"},
                 {{"VORNE_COM1", "/nonexistent/tty"}});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  // Each frame's try logs the same failure: once, then its count.
  const std::string failed = "module: Open com port 1 failed,baudrate = 9600.";
  // The same open failure must appear exactly once as a plain line. Its repeats are folded into
  // one line carrying an "(x" count.
  const auto first = result.err.find(failed + "\n");
  EXPECT_NE(first, std::string::npos) << result.err;
  EXPECT_EQ(result.err.find(failed + "\n", first + 1), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(failed + " (x"), std::string::npos) << result.err;
  // The error also points the user to VORNE_TRACE for the details.
  EXPECT_NE(result.err.find("VORNE_TRACE"), std::string::npos) << result.err;
}

TEST(Vornectl, MoveRefusesASecondMotionOfAGroupBeforeSendingAnything) {
  // The module would drop 'right' without a word while 'left' runs.
  const auto result = RunProgram(
      VORNECTL_PATH,
      {"move", "--type", "PELCO_D", "--port", "1", "left", "sleep", "300", "right", "stop"},
      {{"VORNE_COM1", "/nonexistent/tty"}});
  EXPECT_EQ(result.exitCode, 2) << "nothing was sent: the list is the user's to mend";
  EXPECT_NE(result.err.find("'right' while 'left' is still moving"), std::string::npos)
      << result.err;
  // No "module:" line at all means the module never ran a command. The refusal came first.
  EXPECT_EQ(result.err.find("module:"), std::string::npos) << "something was sent";
}

TEST(Vornectl, OpenFailuresGiveTheSystemsReasonWithoutTheTrace) {
  const auto result = RunProgram(
      VORNECTL_PATH,
      {"move", "--type", "PELCO_D", "--device", "/nonexistent/ttyUSB9", "--baud", "38400", "left"});
  EXPECT_EQ(result.exitCode, 1);
  // The banner, the usual baud rates for the type, and the system's reason followed by a pointer
  // to `vornectl ports`.
  for (const char* text :
       {"vornectl: PELCO_D on COM1 = /nonexistent/ttyUSB9 (--device), 38400,n,8,1",
        "PELCO_D cameras usually run at 2400, 4800, 9600 baud",
        "cannot open /nonexistent/ttyUSB9: no such file or directory: `vornectl ports`"}) {
    EXPECT_NE(result.err.find(text), std::string::npos) << text << "\n" << result.err;
  }
}

TEST(Vornectl, VersionHelpAndPortsSayWhatAUserNeeds) {
  const auto version = RunProgram(VORNECTL_PATH, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // VORNE_VERSION is a string-literal macro joined to the text around it, so the output must match
  // exactly.
  EXPECT_EQ(version.out, "vornectl " VORNE_VERSION "\n");
  const auto help = RunProgram(VORNECTL_PATH, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* text : {"VORNE_COMn", "/dev/ttyS<n-1>", "VORNE_TRACE", "NO_COLOR", "Exit codes",
                           "130 Ctrl-C", "--device", "--json"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  // A subcommand's help lists the program's options it takes too.
  for (const auto& [sub, options] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"move", {"--type", "--device", "--port", "--address", "--json", "--module"}},
           {"ports", {"--json", "--device"}},
           {"demo", {"--type", "--json"}}}) {
    const std::string subHelp = RunProgram(VORNECTL_PATH, {sub, "--help"}).out;
    for (const std::string& option : options)
      EXPECT_NE(subHelp.find(option), std::string::npos) << sub << " --help lacks " << option;
  }
  // /dev/null given as COM2 must be reported as usable. COM4 must be listed even though it is
  // unset.
  const auto ports = RunProgram(VORNECTL_PATH, {"ports"}, {{"VORNE_COM2", "/dev/null"}});
  EXPECT_EQ(ports.exitCode, 0);
  EXPECT_NE(ports.out.find("COM2 = /dev/null  (from VORNE_COM2, usable)"), std::string::npos)
      << ports.out;
  EXPECT_NE(ports.out.find("COM4 = "), std::string::npos) << ports.out;
}

// A device this user may not open: both places that advise name a group
// only when that group may open the device, else say who may.
TEST(Vornectl, PermissionAdviceFollowsTheDevicesOwnerGroupAndMode) {
  const passwd* nobody = ::getpwnam("nobody");
  const group* dialout = ::getgrnam("dialout");
  // The test needs root to change the device's owner and mode, and to run vornectl as nobody.
  if (::geteuid() != 0 || nobody == nullptr || dialout == nullptr) {
    GTEST_SKIP() << "needs root, a user nobody and a group dialout";
  }
  // The pty's slave end serves as the device, so its group and mode can be set freely.
  vorne_test::PtyPair pty;
  ASSERT_TRUE(pty.Ok()) << pty.Error();
  const std::string device = pty.SlavePath();
  struct Case {
    gid_t group;
    mode_t mode;
    std::string advice;  // after a failed open
    std::string brief;   // in the port list
  };
  // A 0600 device owned by root:root can only be opened by root. A 0660 device in dialout leads to
  // advice to join that group.
  const Case cases[] = {
      {0, 0600, "only root can open it (crw------- root root)",
       "only root can open it (crw------- root root)"},
      {dialout->gr_gid, 0660,
       "add yourself to the dialout group (sudo usermod -aG dialout \"$USER\", then log in again)",
       "add yourself to the dialout group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brief);
    ASSERT_EQ(::chown(device.c_str(), 0, c.group), 0);
    ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
    // Runs vornectl as nobody, with both streams written to files, and returns the two joined
    // together.
    const auto run = [&](std::vector<std::string> args) {
      vorne_test::ChildProcess program(vorne_test::ChildCommand(VORNECTL_PATH, std::move(args))
                                           .Env({{"VORNE_COM2", device}})
                                           .As(nobody->pw_uid, nobody->pw_gid)
                                           .Out(vorne_test::Stream::kFile)
                                           .Err(vorne_test::Stream::kFile));
      program.Wait();
      return program.Out().ReadToEnd() + program.Err().ReadToEnd();
    };
    // The advice after a failed open gives the full remedy. The port list below gives only its
    // short form.
    const std::string moved = run({"move", "--type", "PELCO_D", "--port", "2", "left"});
    EXPECT_NE(moved.find("cannot open " + device + ": permission denied: " + c.advice),
              std::string::npos)
        << moved;
    const std::string ports = run({"ports"});
    EXPECT_NE(
        ports.find("COM2 = " + device + "  (from VORNE_COM2, no permission: " + c.brief + ")"),
        std::string::npos)
        << ports;
  }
}

// Both tools take one set of spellings, and say which type they took.
TEST(Vornectl, CameraTypeSpellingsAreTheSameInBothTools) {
  struct Case {
    const char* spelling;
    const char* type;  // as the module names it
    bool serial;
  };
  const Case cases[] = {
      {"pelco-d", "PELCO_D", true},
      {"pelcod", "PELCO_D", true},
      {"Pelco_P", "PELCO_P", true},
      {"visca", "EVI_D31", true},
      {"evi-d31", "EVI_D31", true},
      {"canon", "VC_C50i", true},
      {"videotrec", "VIDEOTREC_PWT", true},
      {"tac", "TAC", true},
      {"5", "PELCO_D", true},
      {"rc20", "RC20", false},
      {"su320", "SU_320", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelling);
    // With no port given, the error still names the type the spelling resolved to, followed by "
    // needs ".
    const auto ctl = RunProgram(VORNECTL_PATH, {"move", "--type", c.spelling, "stop"});
    EXPECT_EQ(ctl.exitCode, 2);
    EXPECT_NE(ctl.err.find(std::string(c.type) + " needs "), std::string::npos) << ctl.err;
    // The simulator rejects --link x for serial types and asks for the vendor library for the
    // others. Both exit with 2, and the message shows which kind of type it took.
    const auto sim = RunProgram(VORNE_CAMSIM_PATH,
                                {"--type", c.spelling, "--device", "/dev/null", "--link", "x"});
    EXPECT_EQ(sim.exitCode, 2);
    EXPECT_NE(sim.err.find(c.serial ? "--link names" : "vendor library"), std::string::npos)
        << sim.err;
  }
  // The simulator makes the same near-miss suggestions for its own options.
  const auto near = RunProgram(VORNE_CAMSIM_PATH, {"--tpye", "pelco-d", "--pty"});
  EXPECT_EQ(near.exitCode, 2);
  EXPECT_NE(near.err.find("did you mean '--type'?"), std::string::npos) << near.err;
}

TEST(Vornectl, ColourOnlyOnATerminalAndNeverWithNoColor) {
  auto camera = sim::Runner::OnPty(sim::Protocol::kPelcoD);
  for (const bool noColour : {false, true}) {
    std::map<std::string, std::string> env;
    if (noColour) env["NO_COLOR"] = "1";
    vorne_test::TerminalProgram user(
        VORNECTL_PATH, {"move", "--type", "PELCO_D", "--device", camera->Path(), "left", "stop"},
        env);
    // "destroy:" is the last call of the run. The extra wait for a newline lets the rest of its
    // line reach the screen.
    ASSERT_TRUE(user.Shows("destroy:")) << user.Screen();
    user.Shows("\n");
    EXPECT_EQ(user.program.Wait().ShellCode(), 0);
    // An escape byte appears on the screen exactly when NO_COLOR is not set.
    EXPECT_EQ(user.Screen().find('\x1b') == std::string::npos, noColour) << user.Screen();
  }
  // Into a pipe: plain.
  const auto piped = RunProgram(
      VORNECTL_PATH, {"move", "--type", "PELCO_D", "--device", camera->Path(), "left", "stop"});
  // When output goes to a pipe instead of a terminal, it must carry no escape bytes even without
  // NO_COLOR.
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos) << piped.out;
}

}  // namespace
