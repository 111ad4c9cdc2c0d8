// The stored frames of the four frame drivers, byte for byte, and the frame
// each motion and stop puts on the port.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/factory.h"
#include "framework/window.h"
#include "protocols/drivers.h"
#include "support/frame_tables.h"
#include "support/module_fixture.h"

using namespace vorne;

namespace {

using namespace vorne_test;

// Pairs the owning controller with a pointer to its recorder's writes, so a test can inspect sent
// frames after the controller's type has been narrowed to SerialPtzController.
struct Recorded {
  std::unique_ptr<SerialPtzController> controller;
  FrameSet* writes;
};

template <typename Driver>
Recorded Record() {
  // The writes address is taken before the recorder moves into the returned unique_ptr; moving the
  // pointer does not relocate the object, so the address stays valid while the controller lives.
  auto recorder = std::make_unique<FrameRecorder<Driver>>();
  FrameSet* writes = &recorder->writes;
  return {std::move(recorder), writes};
}

struct DriverCase {
  std::string name;
  std::function<Recorded()> make;
  const FrameSet* frames;
  std::vector<int> inertCodes;  // address codes that must change nothing
};

void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

// The Pelco drivers list only code 1, the code their stored table already holds, so setting it
// changes nothing; other codes re-address them.
const DriverCase kCases[] = {
    {"Visca", Record<ViscaController>, &kViscaFrames, {0, 1, 2, 255, 256, -1}},
    {"Videotrec", Record<VideotrecController>, &kVideotrecFrames, {0, 1, 2, 255, 256, -1}},
    {"PelcoD", Record<PelcoDController>, &kPelcoDAddress1, {1}},
    {"PelcoP", Record<PelcoPController>, &kPelcoPAddress0, {1}},
};

// frame and stop are Slot indexes into a driver's FrameSet: the motion's own frame and the stop of
// its group (pan/tilt or zoom).
struct Motion {
  const char* name;
  int (SerialPtzController::*call)();
  Slot frame;
  Slot stop;
};

const Motion kMotions[] = {
    {"PanLeft", &SerialPtzController::PanLeft, kPanLeft, kPanTiltStop},
    {"PanRight", &SerialPtzController::PanRight, kPanRight, kPanTiltStop},
    {"TiltUp", &SerialPtzController::TiltUp, kTiltUp, kPanTiltStop},
    {"TiltDown", &SerialPtzController::TiltDown, kTiltDown, kPanTiltStop},
    {"ZoomIn", &SerialPtzController::ZoomIn, kZoomIn, kZoomStop},
    {"ZoomOut", &SerialPtzController::ZoomOut, kZoomOut, kZoomStop},
};

class FrameDriverTest : public vorne_test::InProcessTest,
                        public ::testing::WithParamInterface<DriverCase> {};

// Each inert code must return 1 yet leave every stored frame unchanged; nothing may be logged or
// written to the port.
TEST_P(FrameDriverTest, StoredFramesAreTheTableWhateverInertAddressCodes) {
  AttachLog();
  Recorded r = GetParam().make();
  EXPECT_EQ(AllFrames(*r.controller), *GetParam().frames);
  EXPECT_EQ(r.controller->port, -1);
  EXPECT_EQ(r.controller->baudRate, 9600);
  for (int code : GetParam().inertCodes) {
    EXPECT_EQ(r.controller->SetAddressCode(code), 1) << code;
    EXPECT_EQ(AllFrames(*r.controller), *GetParam().frames) << code;
  }
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(r.writes->empty());
}

TEST_P(FrameDriverTest, EachMotionSendsItsFrameAndStopSendsEachMovingGroupsStop) {
  const FrameSet& frames = *GetParam().frames;
  for (const Motion& motion : kMotions) {
    SCOPED_TRACE(motion.name);
    // A fresh controller per motion, so no motion from an earlier pass is still marked as moving
    // when Stop runs.
    Recorded r = GetParam().make();
    // The outer parentheses are needed because a call binds tighter than .*; the result must be 1.
    EXPECT_EQ(((*r.controller).*motion.call)(), 1);
    r.controller->Stop();
    EXPECT_EQ(*r.writes, (FrameSet{frames[motion.frame], frames[motion.stop]}));
  }
  // Both groups moving: pan/tilt stop first.
  Recorded r = GetParam().make();
  r.controller->PanLeft();
  r.controller->ZoomOut();
  r.controller->Stop();
  EXPECT_EQ(*r.writes, (FrameSet{frames[kPanLeft], frames[kZoomOut], frames[kPanTiltStop],
                                 frames[kZoomStop]}));
}

// The name lambda makes each driver's name the parameter suffix, e.g.
// Drivers/FrameDriverTest.…/PelcoD.
INSTANTIATE_TEST_SUITE_P(Drivers, FrameDriverTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

template <typename Driver>
bool Is(PtzController* controller) {
  // dynamic_cast yields null when the object is not a Driver, so this checks the factory's
  // concrete type.
  return dynamic_cast<Driver*>(controller) != nullptr;
}

TEST(FrameDriverFactory, BuildsEachDriverByItsTypeNumber) {
  struct Case {
    std::uint32_t type;
    bool (*is)(PtzController*);
  };
  // Factory type numbers 0, 4, 5 and 7 must each build the matching driver.
  const Case cases[] = {{0, Is<ViscaController>},
                        {4, Is<VideotrecController>},
                        {5, Is<PelcoDController>},
                        {7, Is<PelcoPController>}};
  for (const Case& c : cases) {
    // The parent's object goes with the last control made under it.
    CWnd* parent = CWnd::FromHandle(reinterpret_cast<HWND>(0x1));
    PtzController* controller = CreatePtzController(c.type, parent, 0);
    EXPECT_TRUE(c.is(controller)) << "type " << c.type;
    // Each controller is destroyed before the next iteration builds another under the same parent.
    DestroyPtzController(controller);
  }
}

}  // namespace
