// The module's application object and its instance handle.
//
// InitInstance runs when the module is loaded and ExitInstance when it is
// unloaded (os/module.h has when). The module supplies the object through
// AfxGetApp.
#ifndef VORNE_FRAMEWORK_APP_H
#define VORNE_FRAMEWORK_APP_H

#include "os/module.h"

namespace vorne {

class CWinApp {
 public:
  CWinApp() = default;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Nonzero when start-up succeeded.
  virtual int InitInstance();
  // Returns the exit code.
  virtual int ExitInstance();

  HINSTANCE m_hInstance = nullptr;

 protected:
  ~CWinApp() = default;
};

// Defined by the module: its one application object.
CWinApp* AfxGetApp();

// The module instance handle taken at start-up (null before).
HINSTANCE AfxGetInstanceHandle();

// Turns on the hosting of controls (the control registry's defaults).
void AfxEnableControlContainer();

}  // namespace vorne

#endif
