// What the application object does on every system, and the start-up and
// exit the system's hooks run.
#include "framework/app.h"

namespace vorne {

int CWinApp::InitInstance() { return 1; }

int CWinApp::ExitInstance() { return 0; }

HINSTANCE AfxGetInstanceHandle() {
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->m_hInstance : nullptr;
}

namespace {
bool started = false;
}  // namespace

bool ModuleStarting() {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return false;
  if (app->InitInstance() == 0) {
    // The load cannot always be refused; undo what start-up did.
    app->ExitInstance();
    return false;
  }
  started = true;
  return true;
}

void ModuleEnding() {
  if (!started) return;
  started = false;
  AfxGetApp()->ExitInstance();
}

}  // namespace vorne
