// The vendor-library drivers in-process, handed the stand-in libraries.
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "cameralib/module_directory.h"
#include "cameralib/rc20_controller.h"
#include "cameralib/su320_controller.h"
#include "support/vendor_fixture.h"

using namespace vorne;

namespace {

using vendor_test::Rc20Motion;
using vendor_test::StandInTest;
using Lines = std::vector<std::string>;

// Widens each byte of the path into one UTF-16 code unit, so a path comes through unchanged only
// while it is plain ASCII, then loads it through vorne::LoadLibraryW. The tests check the result
// through the controller's library field, which stays null when loading fails.
vorne::HMODULE Load(const vendor_test::fs::path& file) {
  std::u16string wide;
  for (unsigned char c : file.string()) wide.push_back(c);
  return vorne::LoadLibraryW(wide.c_str());
}

// Plain functions rather than member pointers: GCC 12 miscompiles calls
// through member pointers in a loop under the sanitizers.
struct Motion {
  const char* name;
  int (*run)(PtzController&);
};
// The order PanLeft, PanRight, TiltUp, TiltDown is load-bearing: the tests index their expected
// motors and calls arrays by the same position, so reordering this table breaks them.
const Motion kMotions[] = {{"PanLeft", [](PtzController& c) { return c.PanLeft(); }},
                           {"PanRight", [](PtzController& c) { return c.PanRight(); }},
                           {"TiltUp", [](PtzController& c) { return c.TiltUp(); }},
                           {"TiltDown", [](PtzController& c) { return c.TiltDown(); }}};

class Rc20Test : public StandInTest {};

TEST_F(Rc20Test, EachMotionOpensCameraZeroAndRunsItsMotor) {
  // The library's left and right are swapped against the host's.
  const char* motors[] = {"MotoRight", "MotoLeft", "MotoUp", "MotoDown"};
  Rc20Controller controller(Load(vendor_test::kRc20StandIn));
  ASSERT_NE(controller.library, nullptr);
  // Init reports 1 and keeps the camera number it was given.
  EXPECT_EQ(controller.Init(nullptr, 5), 1);
  EXPECT_EQ(controller.camera, 5);
  // Drains what loading and Init logged, so each Take in the loop holds the calls of exactly one
  // motion.
  record_.Take();
  for (std::size_t i = 0; i < std::size(kMotions); ++i) {
    // For example, at i = 0 PanLeft must return 1 and log Rc20Motion("MotoRight").
    EXPECT_EQ(kMotions[i].run(controller), 1) << kMotions[i].name;
    EXPECT_EQ(record_.Take(), Rc20Motion(motors[i])) << kMotions[i].name;
  }
}

TEST_F(Rc20Test, AMissingMotorClosesTheCameraAgain) {
  Rc20Controller controller(Load(vendor_test::kRc20NoMotoLeft));
  ASSERT_NE(controller.library, nullptr);
  EXPECT_EQ(controller.MotoLeft, nullptr);
  controller.Init(nullptr, 0);
  record_.Take();

  // PanRight maps onto the library's MotoLeft, the missing one, so it returns 0 and only CloseCam
  // is logged.
  EXPECT_EQ(controller.PanRight(), 0);
  EXPECT_EQ(record_.Take(), Rc20Motion("CloseCam"));  // in place of the motor
  // The other direction still works after the failure.
  EXPECT_EQ(controller.PanLeft(), 1);
  EXPECT_EQ(record_.Take(), Rc20Motion("MotoRight"));
}

// Each function by its 32-bit decorated name first, and
// only when that is missing by a 64-bit build's: GetCamName, whose pointer
// argument is "PEA" there, is the one name that differs.
TEST_F(Rc20Test, FunctionsAreFoundUnderTheNamesOfA64BitBuildToo) {
  struct Row {
    const char* name;
    // A pointer, since the rows point at the fixture's path constants.
    const vendor_test::fs::path* library;
    const char* foundAs;  // the name GetCamName is found under
    const char* missing;  // the name the library lacks
  };
  const Row rows[] = {
      {"32-bit names", &vendor_test::kRc20StandIn, "?GetCamName@@YA_NHPAD@Z",
       "?GetCamName@@YA_NHPEAD@Z"},
      {"64-bit names", &vendor_test::kRc20With64BitNames, "?GetCamName@@YA_NHPEAD@Z",
       "?GetCamName@@YA_NHPAD@Z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rc20Controller controller(Load(*row.library));
    ASSERT_NE(controller.library, nullptr);
    EXPECT_EQ(vorne::GetProcAddress(controller.library, row.missing), nullptr);
    // The controller's GetCamName must be exactly the address exported under the present spelling.
    EXPECT_EQ(reinterpret_cast<vorne::FARPROC>(controller.GetCamName),
              vorne::GetProcAddress(controller.library, row.foundAs));
    // All eight entry points must resolve under either build's names, not just GetCamName.
    for (const void* entry : {reinterpret_cast<const void*>(controller.OpenCam),
                              reinterpret_cast<const void*>(controller.GetCamNum),
                              reinterpret_cast<const void*>(controller.GetCamName),
                              reinterpret_cast<const void*>(controller.CloseCam),
                              reinterpret_cast<const void*>(controller.MotoUp),
                              reinterpret_cast<const void*>(controller.MotoDown),
                              reinterpret_cast<const void*>(controller.MotoRight),
                              reinterpret_cast<const void*>(controller.MotoLeft)}) {
      EXPECT_NE(entry, nullptr);
    }
    controller.Init(nullptr, 0);
    // Drains Init's calls so the next Take holds only the TiltDown motion.
    record_.Take();
    EXPECT_EQ(controller.TiltDown(), 1);
    EXPECT_EQ(record_.Take(), Rc20Motion("MotoDown"));  // GetCamName(0,buffer) included
  }
}

TEST_F(Rc20Test, DeletingFreesTheLibraryWithoutClosingTheCamera) {
  auto controller = std::make_unique<Rc20Controller>(Load(vendor_test::kRc20StandIn));
  controller->Init(nullptr, 1);
  controller->TiltUp();
  record_.Take();
  // After TiltUp has been drained, Close and destruction together must log only the unload; no
  // CloseCam appears.
  controller->Close();
  controller.reset();
  EXPECT_EQ(record_.Take(), Lines{"CDLL_301P.dll: unloaded"});
}

class Su320Test : public StandInTest {};

// Motions map to codes PanLeft 2, PanRight 3, TiltUp 0, TiltDown 1, each sent with the camera
// number from Init as second argument.
TEST_F(Su320Test, EachMotionSendsItsCodeAndTheCameraNumber) {
  Su320Controller controller(Load(vendor_test::kSu320StandIn));
  // Only the single ZX_Control entry is needed for every motion.
  ASSERT_NE(controller.ZX_Control, nullptr);
  EXPECT_EQ(controller.Init(nullptr, 3), 1);
  record_.Take();
  const char* calls[] = {"CDll.dll: ZX_Control(2,3)", "CDll.dll: ZX_Control(3,3)",
                         "CDll.dll: ZX_Control(0,3)", "CDll.dll: ZX_Control(1,3)"};
  for (std::size_t i = 0; i < std::size(kMotions); ++i) {
    EXPECT_EQ(kMotions[i].run(controller), 1) << kMotions[i].name;
    EXPECT_EQ(record_.Take(), Lines{calls[i]}) << kMotions[i].name;
  }
}

TEST_F(Su320Test, DeletingFreesTheLibrary) {
  auto controller = std::make_unique<Su320Controller>(Load(vendor_test::kSu320StandIn));
  // Drains what loading logged, so destruction must add only the unload line.
  record_.Take();
  controller.reset();
  EXPECT_EQ(record_.Take(), Lines{"CDll.dll: unloaded"});
}

// What both drivers answer whatever the library holds: nothing but pan and
// tilt ever reaches it.
TEST_F(StandInTest, FixedAnswersCallNothing) {
  using Make = std::function<std::unique_ptr<PtzController>()>;
  const std::pair<const char*, Make> drivers[] = {
      {"RC20", [] { return std::make_unique<Rc20Controller>(Load(vendor_test::kRc20StandIn)); }},
      {"SU_320",
       [] { return std::make_unique<Su320Controller>(Load(vendor_test::kSu320StandIn)); }},
      {"RC20 without library", [] { return std::make_unique<Rc20Controller>(nullptr); }},
      {"SU_320 without library", [] { return std::make_unique<Su320Controller>(nullptr); }},
  };
  for (const auto& [name, make] : drivers) {
    std::unique_ptr<PtzController> controller = make();
    EXPECT_EQ(controller->port, -1) << name;
    EXPECT_EQ(controller->Init(nullptr, 4), 1) << name;
    // Drains Init's calls, so the empty check at the end covers only the calls made after Init.
    record_.Take();
    // SetComPort answers 1, yet port still reads -1 after it and Close.
    EXPECT_EQ(controller->SetComPort(2), 1) << name;
    EXPECT_EQ(controller->SetBaudRate(9600), 0) << name;
    EXPECT_EQ(controller->SetAddressCode(1), 0) << name;
    EXPECT_EQ(controller->ZoomIn(), 0) << name;
    EXPECT_EQ(controller->ZoomOut(), 0) << name;
    controller->Stop();
    controller->Close();
    EXPECT_EQ(controller->port, -1) << name;
    EXPECT_TRUE(record_.Take().empty()) << name;
  }
}

// With a null library Init still answers 1, but every motion answers 0.
TEST_F(StandInTest, WithoutALibraryEveryMotionFails) {
  Rc20Controller rc20(nullptr);
  Su320Controller su320(nullptr);
  // The casts give the initializer list one element type.
  for (PtzController* controller :
       {static_cast<PtzController*>(&rc20), static_cast<PtzController*>(&su320)}) {
    EXPECT_EQ(controller->Init(nullptr, 2), 1);
    for (const Motion& motion : kMotions) {
      EXPECT_EQ(motion.run(*controller), 0) << motion.name;
    }
  }
}

// This test program holds the module's code, so the module's directory is
// the program's, where no vendor library lies.
TEST(ModuleDirectory, IsTheFolderOfTheModulesOwnFile) {
  char program[4096];
  // readlink adds no terminator; n is used as the length, and the minus one keeps room in the
  // buffer.
  const ssize_t n = readlink("/proc/self/exe", program, sizeof(program) - 1);
  ASSERT_GT(n, 0);
  std::string folder(program, static_cast<std::size_t>(n));
  // Keeps the trailing slash: "/build/tests/vendor_test" becomes "/build/tests/".
  folder.erase(folder.rfind('/') + 1);
  // Widened byte by byte, so the comparison holds only for an ASCII folder.
  std::u16string expected(folder.begin(), folder.end());

  EXPECT_EQ(std::u16string_view(ModuleDirectory().data()), expected);
  PathText path;
  ASSERT_TRUE(PathBesideModule(u"CDll.dll", path));
  EXPECT_EQ(std::u16string_view(path.data()), expected + u"CDll.dll");

  // With a folder of F characters, a name of MAX_PATH - F characters makes the joined path exactly
  // MAX_PATH long, leaving no room for the terminator, so it is refused and path is left empty.
  const std::u16string tooLong(MAX_PATH - expected.size(), u'x');
  EXPECT_FALSE(PathBesideModule(tooLong.c_str(), path));
  EXPECT_EQ(path[0], 0);
  // One character shorter, the joined path plus its terminator fits exactly.
  const std::u16string longest(MAX_PATH - 1 - expected.size(), u'x');
  EXPECT_TRUE(PathBesideModule(longest.c_str(), path));

  // Default-constructed controllers load nothing from this folder, so both keep library null.
  Rc20Controller rc20;
  Su320Controller su320;
  EXPECT_EQ(rc20.library, nullptr);
  EXPECT_EQ(su320.library, nullptr);
}

}  // namespace
