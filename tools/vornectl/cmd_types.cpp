// vornectl types: the camera types the module serves, read through the
// loaded module exactly as a host reads them.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "hostkit/host_object.h"
#include "hostkit/log_format.h"
#include "hostkit/module_loader.h"

namespace vornectl {

// Loads the module from --module or from beside the program, and creates one camera through a
// HostObject. It then asks the camera for each type's id and name by index, and prints them as a
// table or as one JSON object before releasing the camera.
int RunTypes(const CommonOptions& options) {
  hostkit::LoadedModule module;
  const std::string path =
      options.modulePath.empty() ? hostkit::ModuleBesideProgram() : options.modulePath;
  // A module that will not load is a usage exit (2). A camera that cannot be created is a failure
  // exit (1).
  if (!module.Load(path)) {
    std::cerr << "vornectl: " << module.Error() << "\n";
    return kExitUsage;
  }
  // Module log lines go to standard error with a prefix, so standard output holds only the table
  // or the JSON.
  hostkit::HostObject host([](const std::string& line) { std::cerr << "module: " << line; });
  IPtzControl* camera = nullptr;
  const HRESULT hr = module.CreateCamera(&host, &camera);
  if (FAILED(hr) || camera == nullptr) {
    std::cerr << "vornectl: cannot create WCameraControler: " << hostkit::ResultName(hr) << "\n";
    return kExitFailed;
  }
  const std::uint32_t count = camera->GetCameraTypeCount();
  nlohmann::json types = nlohmann::json::array();
  if (!options.json) std::printf("%-4s %s\n", "ID", "NAME");
  for (std::uint32_t i = 0; i < count; ++i) {
    std::int32_t id = -1;
    // The buffer holds 32 UTF-16 units, zero-filled, and its size is passed as 32. id stays -1 if
    // the call does not set it.
    char16_t name[32] = {};
    camera->GetCameraTypeInfo(i, &id, name, 32);
    if (options.json) {
      types.push_back({{"id", id}, {"name", hostkit::ToUtf8(name)}});
    } else {
      std::printf("%-4d %s\n", id, hostkit::ToUtf8(name).c_str());
    }
  }
  if (options.json) {
    // The replace handler turns invalid UTF-8 into replacement characters instead of letting dump
    // throw.
    std::cout << nlohmann::json{{"types", types}}.dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::replace)
              << "\n";
  }
  // The camera is released only here, on the path that created it.
  camera->Release();
  return kExitOk;
}

}  // namespace vornectl
