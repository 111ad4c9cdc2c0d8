// The Win32 backend of the platform layer, run under wine: what differs from
// the POSIX backend (device names, baud rates, decorated exports, the system's
// failure texts, binary trace files).
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "cameralib/rc20_controller.h"
#include "os/clock.h"
#include "os/dynamic_library.h"
#include "os/serial_device.h"
#include "port/port.h"
#include "port/wire_trace.h"

using namespace vorne;

namespace {

// The folder of the running test program, with its trailing separator.
std::u16string ProgramFolder() {
  // The buffer starts zero-filled, and the string is built from the returned length rather than by
  // searching for a terminator.
  char16_t path[MAX_PATH] = {};
  const std::uint32_t length = vorne::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string folder(path, length);
  // Cuts after the last backslash or slash, so "C:\t\run.exe" gives "C:\t\"; with no separator,
  // npos + 1 wraps to 0 and the folder is empty.
  return folder.substr(0, folder.find_last_of(u"\\/") + 1);
}

// Appends the name directly, relying on GetTempPathA's folder ending in a separator; the result of
// that call is not checked.
std::string TempFile(const char* name) {
  char folder[MAX_PATH];
  ::GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + name;
}

// Windows-only rates and other parity and bit counts must parse; 12345 and 0 must be refused.
TEST(Win32Serial, TakesTheWindowsOnlyRatesAndRefusesOthers) {
  struct Case {
    const char16_t* settings;
    bool accepted;
  } cases[] = {
      {u"14400,n,8,1", true},  {u"28800,n,8,1", true},  {u"56000,n,8,1", true},
      {u"128000,n,8,1", true}, {u"256000,n,8,1", true}, {u"9600,n,8,1", true},
      {u"115200,e,7,2", true}, {u"12345,n,8,1", false}, {u"0,n,8,1", false},
  };
  for (const Case& c : cases) {
    // The failure message turns each char16_t into a char, which reads correctly for these ASCII
    // settings.
    EXPECT_EQ(ParseLineSettings(c.settings).has_value(), c.accepted)
        << std::string(c.settings, c.settings + std::char_traits<char16_t>::length(c.settings));
  }
}

// SetEnvironmentVariableW changes the process environment block, so DevicePath must read that
// block to see the override.
TEST(Win32Serial, DevicePathHearsTheProcessEnvironmentBlock) {
  ::SetEnvironmentVariableW(L"VORNE_COM3", nullptr);
  // With no override, port N maps to the device-namespace path \\.\COMN, written here with C++
  // escapes.
  EXPECT_EQ(SerialDevice::DevicePath(3), "\\\\.\\COM3");
  // Two-digit ports use the same prefix.
  EXPECT_EQ(SerialDevice::DevicePath(12), "\\\\.\\COM12");
  // Set as a Windows host sets it, past the runtime's copy of the environment.
  ::SetEnvironmentVariableW(L"VORNE_COM3", L"\\\\.\\COM7");
  EXPECT_EQ(SerialDevice::DevicePath(3), "\\\\.\\COM7");
  ::SetEnvironmentVariableW(L"VORNE_COM3", nullptr);
  EXPECT_EQ(SerialDevice::DevicePath(3), "\\\\.\\COM3");
}

TEST(Win32Serial, OpenFailuresKeepTheirReasonsWithTheSystemsText) {
  const std::string plainFile = TempFile("vorne-not-a-port.txt");
  // The temporary stream writes "x" and closes at the end of the statement, so the file exists
  // before Open.
  std::ofstream(plainFile) << "x";
  SerialDevice port;
  PortResult result = port.Open(plainFile, LineSettings{});
  EXPECT_EQ(result.status, PortStatus::kNoDevice);
  EXPECT_EQ(result.reason, "not a serial device");
  // A failed Open leaves the port closed.
  EXPECT_FALSE(port.IsOpen());
  std::remove(plainFile.c_str());

  // A folder that does not exist makes the system itself fail the open.
  result = port.Open("C:\\vorne\\no\\such\\folder\\device", LineSettings{});
  EXPECT_EQ(result.status, PortStatus::kNoDevice);
  // The system's message, not a bare number.
  EXPECT_FALSE(result.reason.empty());
  // The reason must carry the system's own text, without the word "system error" and without a
  // line break.
  EXPECT_EQ(result.reason.find("system error"), std::string::npos) << result.reason;
  EXPECT_EQ(result.reason.find('\n'), std::string::npos) << result.reason;
}

TEST(Win32Library, StandInsExportTheVendorsDecoratedNames) {
  const std::u16string standins = ProgramFolder() + u"standins\\";
  vorne::HMODULE rc20 = vorne::LoadLibraryW((standins + u"CDLL_301P.dll").c_str());
  ASSERT_NE(rc20, nullptr);
  for (const char* name :
       {"?MotoUp@@YAXXZ", "?MotoDown@@YAXXZ", "?MotoRight@@YAXXZ", "?MotoLeft@@YAXXZ",
        "?OpenCam@@YA_NH@Z", "?CloseCam@@YA_NXZ", "?GetCamNum@@YAHXZ", "?GetCamName@@YA_NHPAD@Z"}) {
    // Each export must resolve under its exact decorated name.
    EXPECT_NE(vorne::GetProcAddress(rc20, name), nullptr) << name;
  }
  // Exact names only: the '$' spelling is an ELF work-around.
  EXPECT_EQ(vorne::GetProcAddress(rc20, "?MotoUp$$YAXXZ"), nullptr);
  // No undecorated alias is exported either.
  EXPECT_EQ(vorne::GetProcAddress(rc20, "standin_MotoUp"), nullptr);
  // FreeLibrary gives 1 for a loaded module here and 0 for null further down.
  EXPECT_EQ(vorne::FreeLibrary(rc20), 1);

  // This variant lacks a single export yet still loads, and its other exports still resolve.
  vorne::HMODULE partial = vorne::LoadLibraryW((standins + u"no-motoleft\\CDLL_301P.dll").c_str());
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(vorne::GetProcAddress(partial, "?MotoLeft@@YAXXZ"), nullptr);
  EXPECT_NE(vorne::GetProcAddress(partial, "?MotoRight@@YAXXZ"), nullptr);
  vorne::FreeLibrary(partial);

  vorne::HMODULE su320 = vorne::LoadLibraryW((standins + u"CDll.dll").c_str());
  ASSERT_NE(su320, nullptr);
  // The second vendor library exports a plain, undecorated name.
  EXPECT_NE(vorne::GetProcAddress(su320, "ZX_Control"), nullptr);
  vorne::FreeLibrary(su320);

  // An empty name and a missing file both give null.
  EXPECT_EQ(vorne::LoadLibraryW(u""), nullptr);
  EXPECT_EQ(vorne::LoadLibraryW((standins + u"missing.dll").c_str()), nullptr);
  EXPECT_EQ(vorne::FreeLibrary(nullptr), 0);
}

// A vendor library built by a 64-bit Microsoft compiler names GetCamName
// with "PEA" for its pointer argument: the RC20 driver finds it under that
// name when the 32-bit one is missing, in either build.
TEST(Win32Library, GetCamNameIsFoundUnderTheNameOfA64BitBuild) {
  const std::u16string standins = ProgramFolder() + u"standins\\";
  vorne::HMODULE library = vorne::LoadLibraryW((standins + u"64bit-names\\CDLL_301P.dll").c_str());
  ASSERT_NE(library, nullptr);
  // This variant has only the 64-bit spelling of GetCamName.
  EXPECT_EQ(vorne::GetProcAddress(library, "?GetCamName@@YA_NHPAD@Z"), nullptr);
  const vorne::FARPROC named64 = vorne::GetProcAddress(library, "?GetCamName@@YA_NHPEAD@Z");
  EXPECT_NE(named64, nullptr);
  // The controller owns the library from here, so the test does not free it.
  vorne::Rc20Controller controller(library);  // takes the library over
  // The controller's GetCamName must be the very pointer found under the 64-bit name.
  EXPECT_EQ(reinterpret_cast<vorne::FARPROC>(controller.GetCamName), named64);
  EXPECT_NE(controller.OpenCam, nullptr);
  // Entries found under their usual names still resolve next to the fallback.
  EXPECT_NE(controller.MotoLeft, nullptr);
}

TEST(Win32Library, ModuleFileNameIsCutWithATerminator) {
  char16_t full[MAX_PATH] = {};
  const std::uint32_t length = vorne::GetModuleFileNameW(nullptr, full, MAX_PATH);
  // More than four characters are needed so the last four can be compared with ".exe".
  ASSERT_GT(length, 4u);
  EXPECT_EQ(std::u16string(full + length - 4), u".exe");
  // The buffer is prefilled with 'x' so a missing terminator would show.
  char16_t cut[5] = {u'x', u'x', u'x', u'x', u'x'};
  // On truncation the call returns the buffer size, 5, and the buffer holds 4 characters plus a
  // terminator.
  EXPECT_EQ(vorne::GetModuleFileNameW(nullptr, cut, 5), 5u);
  EXPECT_EQ(cut[4], 0);
  EXPECT_EQ(std::u16string(cut), std::u16string(full, 4));
}

// The drive is the letter and colon, the folder keeps its leading and trailing separators, and the
// extension comes from the last dot of the final component; "a.b\c" shows that a dot in a folder
// name is not an extension.
TEST(Win32Library, SplitPathAsTheRuntimeDoes) {
  struct Case {
    const char16_t* path;
    const char16_t* drive;
    const char16_t* dir;
    const char16_t* name;
    const char16_t* ext;
  } cases[] = {
      {u"C:\\Program Files\\Host\\vorne.dll", u"C:", u"\\Program Files\\Host\\", u"vorne", u".dll"},
      {u"Z:/work/bin/vorne.dll", u"Z:", u"/work/bin/", u"vorne", u".dll"},
      {u"vorne", u"", u"", u"vorne", u""},
      {u"a.b\\c", u"", u"a.b\\", u"c", u""},
  };
  for (const Case& c : cases) {
    char16_t drive[MAX_DRIVE], dir[MAX_DIR], name[MAX_FNAME], ext[MAX_EXT];
    // 0 means success.
    ASSERT_EQ(SplitPathW(c.path, drive, MAX_DRIVE, dir, MAX_DIR, name, MAX_FNAME, ext, MAX_EXT), 0);
    EXPECT_EQ(std::u16string(drive), c.drive);
    EXPECT_EQ(std::u16string(dir), c.dir);
    EXPECT_EQ(std::u16string(name), c.name);
    EXPECT_EQ(std::u16string(ext), c.ext);
  }
  char16_t drive[MAX_DRIVE], dir[4];
  // A 4-unit buffer cannot hold "\long\folder\" plus its terminator, so the call fails with
  // ERANGE; null name and extension buffers with size 0 ask for those parts not to be filled.
  EXPECT_EQ(SplitPathW(u"C:\\long\\folder\\f.x", drive, MAX_DRIVE, dir, 4, nullptr, 0, nullptr, 0),
            ERANGE);
  // On ERANGE every output buffer is emptied, including the drive, although it fit.
  EXPECT_EQ(drive[0], 0);
  EXPECT_EQ(dir[0], 0);
}

TEST(Win32Clock, TicksFollowSleeps) {
  const std::uint32_t start = vorne::GetTickCount();
  vorne::Sleep(60);
  // Unsigned subtraction still gives the right interval if the 32-bit counter wraps between the
  // two reads.
  const std::uint32_t waited = vorne::GetTickCount() - start;
  // Generous bounds: wine on a loaded machine.
  EXPECT_GE(waited, 40u);
  EXPECT_LT(waited, 5000u);
}

TEST(Win32Trace, TraceFileLinesEndInNewlineOnly) {
  const std::string path = TempFile("vorne-trace-test.txt");
  // Removes any file left by an earlier run, so only this run's lines are checked.
  std::remove(path.c_str());
  // Current returns a trace only while VORNE_TRACE names a file.
  ASSERT_EQ(_putenv_s("VORNE_TRACE", path.c_str()), 0);
  WireTrace* trace = WireTrace::Current();
  ASSERT_NE(trace, nullptr);
  trace->Opened(2, "\\\\.\\COM2", "9600,n,8,1");
  trace->Closed(2);
  // Setting the variable to empty switches tracing off, and Current gives null again.
  _putenv_s("VORNE_TRACE", "");
  EXPECT_EQ(WireTrace::Current(), nullptr);
  // Binary mode keeps any carriage return in the text so that the check below can find it.
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::remove(path.c_str());
  // Each line holds the port name, the event, the device path and the settings.
  EXPECT_NE(text.find("COM2 open \\\\.\\COM2 9600,n,8,1\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

}  // namespace
