/*
 * Moves an SU_320 camera by passing a direction code and the camera number kept by Init to the
 * library's ZX_Control. When the library or that function is missing, each move returns 0 and
 * nothing runs.
 */
#include "cameralib/su320_controller.h"

#include "cameralib/module_directory.h"

namespace vorne {

Su320Controller::Su320Controller() noexcept
    : Su320Controller(LoadLibraryBesideModule(kLibraryName)) {}

Su320Controller::Su320Controller(HMODULE loaded) noexcept : library(loaded) {
  if (library == nullptr) return;
  ZX_Control = reinterpret_cast<ZxControlFn>(GetProcAddress(library, "ZX_Control"));
}

Su320Controller::~Su320Controller() {
  if (library != nullptr) FreeLibrary(library);
}

int Su320Controller::Init(CWnd*, int nCamera) {
  camera = nCamera;
  return 1;
}

int Su320Controller::Move(Direction code) {
  if (ZX_Control == nullptr) return 0;
  ZX_Control(code, camera);
  return 1;
}

}  // namespace vorne
