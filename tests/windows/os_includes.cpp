// A Windows backend includes <windows.h> and the module's system-layer headers in either
// order (VORNE_HEADER_FIRST 0 and 1): the module's names live in its own
// namespace and never collide with the system's.
// The order is the test.
// clang-format off
#if VORNE_HEADER_FIRST
#include "os/clock.h"
#include "os/dynamic_library.h"
#include "os/line.h"
#include "os/module.h"
#include "os/serial_device.h"
#include "os/socket.h"
#include "os/trace_file.h"
#include "port/net_port.h"
#include "port/port.h"
#include "port/wire_trace.h"
#include "framework/app.h"
#include "framework/comm_control.h"
#include "framework/control.h"
#include "framework/interlocked.h"
#include "framework/variant.h"
#include "framework/window.h"
#include <windows.h>
#else
#include <windows.h>
#include "os/clock.h"
#include "os/dynamic_library.h"
#include "os/line.h"
#include "os/module.h"
#include "os/serial_device.h"
#include "os/socket.h"
#include "os/trace_file.h"
#include "port/net_port.h"
#include "port/port.h"
#include "port/wire_trace.h"
#include "framework/app.h"
#include "framework/comm_control.h"
#include "framework/control.h"
#include "framework/interlocked.h"
#include "framework/variant.h"
#include "framework/window.h"

using namespace vorne;
#endif
// clang-format on

// Both sides' names, side by side.
DWORD VornePlatformCheck() { return ::GetTickCount() + vorne::GetTickCount(); }
