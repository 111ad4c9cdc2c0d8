// The module's own file as the system loads and unloads it.
//
// The backend's start-up and exit hooks (a library constructor and
// destructor; on Windows with DllMain) call ModuleStarting and
// ModuleEnding, which the layers above define.
#ifndef VORNE_OS_MODULE_H
#define VORNE_OS_MODULE_H

namespace vorne {

// The handle of the module's own file. On POSIX it is the load address that
// dladdr reports for a symbol of the module.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

// Looks up the handle of the module that contains this code.
HINSTANCE PlatformModuleHandle();

// True once the process has begun to exit while the module is still
// loaded: the host's objects may be destroyed by then, so exit must call
// none of them.
bool AfxProcessExiting();

// Defined above: start-up, false when it failed (and was undone), and the
// exit after a start-up that succeeded.
bool ModuleStarting();
void ModuleEnding();

}  // namespace vorne

#endif
