// The subcommands of vornectl.
#ifndef VORNE_TOOLS_VORNECTL_COMMANDS_H
#define VORNE_TOOLS_VORNECTL_COMMANDS_H

#include <string>
#include <vector>

#include "session.h"

namespace vornectl {

// The exit codes; what each means is said once, in the --help footer.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct CommonOptions {
  std::string modulePath;  // empty: vorne.so beside the program
  bool json = false;
};

class Reporter;

int RunTypes(const CommonOptions& options);
// "" when the actions can all be sent; otherwise why not.
std::string CheckActions(const std::vector<Action>& actions);
int RunMove(const CameraOptions& options, const std::vector<Action>& actions, Reporter& reporter);
int RunInteractive(const CameraOptions& options, Reporter& reporter);
// Serial devices, their stable names and what VORNE_COMn maps now.
int RunPorts(const CommonOptions& options);

struct DemoOptions {
  std::string modulePath;
  std::vector<std::int32_t> types;  // empty: all eight
  bool compact = false;
  bool json = false;  // the show goes to standard error, a verdict per type to standard output
};
int RunDemo(const DemoOptions& options);

}  // namespace vornectl

#endif
