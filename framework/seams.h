// For tests only: putting a control of their own in the module's place and
// counting what the framework keeps. Nothing in the module includes this
// but the files that define it.
#ifndef VORNE_FRAMEWORK_SEAMS_H
#define VORNE_FRAMEWORK_SEAMS_H

#include <cstddef>

#include "framework/control.h"

namespace vorne {

// Registers `factory` under `classId` and returns the factory it replaces
// (empty when there was none). An empty factory removes the class.
ControlFactory RegisterControlClass(const GUID& classId, ControlFactory factory);

// How many foreign handles have a window object now.
std::size_t ForeignWindowCount();

}  // namespace vorne

#endif
