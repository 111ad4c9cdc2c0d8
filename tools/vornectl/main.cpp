// vornectl: a host program for the VORNE module. It loads vorne.so with
// dlopen and reaches it through LumoDll only.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "line_check.h"
#include "report.h"
#include "sim/camera_types.h"
#include "stop_request.h"

namespace {

using namespace vornectl;

// Appended to every --help; it is the one place the exit codes are explained.
constexpr const char* kFooter = R"(Environment:
  VORNE_COMn    the device COM port n opens (n = 1 to 4); without it /dev/ttyS<n-1>.
                --device PATH sets it for the run.
  VORNE_TRACE   "-" (standard error) or a file: the module's wire trace, a line per
                port open, bytes out and in, close and failure. vornectl reads it to
                judge each exchange and shows it with --json.
  NO_COLOR      set and not empty: no colour, also on a terminal.

Exit codes, the same for every subcommand:
  0      every call succeeded
  1      the module or the port failed: a call failed, the module logged a failure,
         the trace shows a failed exchange, or a device server turned the line
         down (a wrong tcp:// or rfc2217:// scheme included)
  2      vornectl refused before calling the module: bad arguments, a move list the
         module would not carry out, or the module or a vendor library is missing
  128+n  ended by signal n after stopping the camera: 130 Ctrl-C, 129 hangup,
         143 SIGTERM, 141 closed output

move refuses a list with a second motion of a moving group (left ... right
without a stop between): the module would drop that motion without a word.)";

// Camera options exactly as parsed. port 0 means --port was not given; ToCameraOptions decides
// what that means.
struct CameraArgs {
  std::string type;
  int port = 0;
  std::optional<int> baud;
  std::optional<int> address;
  int camera = 0;
};

// Options are accepted before or after the subcommand: the program and each
// subcommand that takes them carry them, bound to the same variables, so
// that a subcommand's --help lists every option it takes.
void AddCameraOptions(CLI::App& app, CameraArgs& args) {
  // Every camera option is listed under this one help group.
  const std::string group = "Camera (move, interactive)";
  app.add_option("--type", args.type, "camera type, by name or id (see 'vornectl types')")
      ->group(group);
  // CLI::Range rejects values outside 1 to 4 during parsing, before any check here.
  app.add_option("--port", args.port,
                 "COM port number, 1 to 4 (serial types; default 1 with --device)")
      ->check(CLI::Range(1, 4))
      ->group(group);
  app.add_option("--baud", args.baud, "baud rate (default 9600; serial types)")->group(group);
  app.add_option("--address", args.address, "camera address code (PELCO_D 0-255, PELCO_P 1-256)")
      ->group(group);
  app.add_option("--camera", args.camera, "camera number (vendor-library types)")->group(group);
}

// Program-wide options. device stays empty unless --device is given.
struct ProgramArgs {
  CommonOptions common;
  std::string device;
};

void AddProgramOptions(CLI::App& app, ProgramArgs& args) {
  app.add_option("--module", args.common.modulePath, "path of vorne.so (default: beside vornectl)");
  app.add_option("--device", args.device,
                 "serial device or device server (tcp://, rfc2217://) for the COM port (sets "
                 "VORNE_COMn for the run)");
  // The same flag is bound on the program and on each subcommand, so it works on either side of
  // the subcommand name.
  app.add_flag("--json", args.common.json, "JSON on standard output (one object per host call)");
}

// "did you mean" for the first word CLI11 could not place: an option nearest
// one the program or a subcommand takes, or a subcommand nearest the word.
std::string NearMiss(const CLI::App& app) {
  // Collects the "--name" form of every long option on the program and on each subcommand, plus
  // every subcommand name, as candidates for the suggestion.
  std::vector<std::string> options, subcommands;
  std::vector<const CLI::App*> apps = {&app};
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    apps.push_back(sub);
    subcommands.push_back(sub->get_name());
  }
  for (const CLI::App* a : apps) {
    for (const CLI::Option* o : a->get_options()) {
      for (const std::string& name : o->get_lnames()) options.push_back("--" + name);
    }
  }
  bool anyParsed = false;
  // Once a subcommand has been parsed, a leftover plain word is not taken for a mistyped
  // subcommand.
  for (const CLI::App* a : apps) anyParsed = anyParsed || (a != &app && a->parsed());
  for (const CLI::App* a : apps) {
    for (const std::string& word : a->remaining()) {
      if (word.rfind("--", 0) == 0) {
        // Drops any "=value", so "--bauds=9600" is matched as "--bauds".
        const std::string name = word.substr(0, word.find('='));
        const std::string nearest = sim::Nearest(name, options);
        // No suggestion is made when the nearest option is the word itself.
        if (!nearest.empty() && nearest != name)
          return "unknown option '" + name + "'; did you mean '" + nearest + "'?";
      } else if (!anyParsed && word.rfind('-', 0) != 0) {
        const std::string nearest = sim::Nearest(word, subcommands);
        if (!nearest.empty())
          return "unknown subcommand '" + word + "'; did you mean '" + nearest + "'?";
      }
    }
  }
  // Empty means no suggestion, and main falls back to CLI11's own message.
  return {};
}

// Fills the module options and checks them; an exit code on failure.
std::optional<int> ToCameraOptions(const CameraArgs& args, const std::string& modulePath,
                                   const std::string& device, Reporter& reporter,
                                   CameraOptions* out) {
  // Each failure below reports through the reporter and returns 2, before the module is touched.
  if (args.type.empty()) {
    reporter.Error("--type is required; choose one of: " + TypeChoices());
    return kExitUsage;
  }
  const auto type = ParseType(args.type);
  if (!type) {
    reporter.Error(UnknownType(args.type));
    return kExitUsage;
  }
  // The parsed id indexes the type-name table.
  const std::string name = TypeNames()[static_cast<std::size_t>(*type)];
  out->modulePath = modulePath.empty() ? hostkit::ModuleBesideProgram() : modulePath;
  out->type = *type;
  out->port = args.port;
  out->baud = args.baud;
  out->address = args.address;
  out->camera = args.camera;

  // Warnings are reported at once, even when errors found in the same check stop the run.
  const CheckResult check = CheckSettings(*type, args.baud, args.address);
  for (const std::string& warning : check.warnings) reporter.Warn(warning);
  // A vendor type with --device or --port is refused, which is why port 0 must mean "not given".
  if (IsVendorType(*type)) {
    if (!device.empty() || args.port != 0) {
      reporter.Error(name + " uses no serial port: its vendor library drives the camera");
      return kExitUsage;
    }
    if (!check.errors.empty()) {
      for (const std::string& error : check.errors) reporter.Error(error);
      return kExitUsage;
    }
    // Without its library the module still creates the camera, and every
    // command then does nothing.
    const std::filesystem::path library =
        std::filesystem::absolute(out->modulePath).parent_path() / VendorLibraryName(*type);
    if (!std::filesystem::exists(library)) {
      reporter.Error(name + " needs its vendor library " + library.string() +
                     ", which is missing: put the camera maker's " + VendorLibraryName(*type) +
                     " beside the module (see docs/VENDOR_LIBRARIES.md)");
      return kExitUsage;
    }
    reporter.Say(name + " through " + library.string() + ", camera " + std::to_string(args.camera));
    return std::nullopt;
  }
  // A serial type given only --device runs on COM1.
  if (args.port == 0) {
    if (device.empty()) {
      reporter.Error(name + " needs --port N (COM1 to COM4) or --device PATH");
      return kExitUsage;
    }
    out->port = 1;
  }
  // Errors are reported only after the port and device rule, so a missing port is reported first.
  if (!check.errors.empty()) {
    for (const std::string& error : check.errors) reporter.Error(error);
    return kExitUsage;
  }
  const std::string variable = "VORNE_COM" + std::to_string(out->port);
  // Overwrites any existing value, so --device wins for this process, where the module later reads
  // VORNE_COMn.
  if (!device.empty()) setenv(variable.c_str(), device.c_str(), 1);
  const char* set = std::getenv(variable.c_str());
  // Prints, for example, "PELCO_D on COM1 = /dev/ttyUSB0 (--device), 9600,n,8,1, address code 1".
  // 9600 is only the shown default; out->baud stays unset when --baud is absent.
  reporter.Say(name + " on COM" + std::to_string(out->port) + " = " + DeviceOfPort(out->port) +
               " (" +
               (!device.empty()                  ? std::string("--device")
                : set != nullptr && *set != '\0' ? variable
                                                 : variable + " not set") +
               "), " + std::to_string(args.baud.value_or(9600)) + ",n,8,1" +
               (args.address ? ", address code " + std::to_string(*args.address) : ""));
  return std::nullopt;
}

}  // namespace

// Parses once and then branches on whichever subcommand was parsed. types runs from its callback
// during parsing; the others run after it. The value returned is the subcommand's exit code, or 2
// for any refusal.
int main(int argc, char** argv) {
  // Installed before any subcommand can open a camera.
  InstallStopHandling();
  CLI::App app{"vornectl: steer PTZ cameras through the VORNE module", "vornectl"};
  // Running without a subcommand is a parse error.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("vornectl ") + VORNE_VERSION);
  app.footer(kFooter);
  ProgramArgs program;
  CameraArgs cameraArgs;
  AddProgramOptions(app, program);
  AddCameraOptions(app, cameraArgs);
  const CommonOptions& common = program.common;
  const std::string& device = program.device;

  int exitCode = kExitOk;
  CLI::App* types = app.add_subcommand("types", "list the camera types the module serves");
  // fallthrough passes options the subcommand does not know to the program. The shared bindings
  // make both places fill the same variables.
  types->fallthrough();
  AddProgramOptions(*types, program);
  // exitCode is captured by reference, so the code RunTypes returns survives to the final return.
  types->callback([&] { exitCode = RunTypes(common); });

  CLI::App* ports = app.add_subcommand(
      "ports", "list serial devices and what VORNE_COMn maps, probing device servers");
  ports->fallthrough();
  AddProgramOptions(*ports, program);

  std::vector<std::string> words;
  CLI::App* move = app.add_subcommand(
      "move", "apply the settings, send a list of actions, then stop the camera");
  move->fallthrough();
  AddProgramOptions(*move, program);
  AddCameraOptions(*move, cameraArgs);
  // At least one action word is required; CLI11 rejects an empty list.
  move->add_option("actions", words, "actions: " + ActionChoices())->required();

  CLI::App* interactive =
      app.add_subcommand("interactive", "steer with the keyboard: arrows, + and -, space, q");
  interactive->fallthrough();
  AddProgramOptions(*interactive, program);
  AddCameraOptions(*interactive, cameraArgs);

  std::vector<std::string> demoTypes;
  bool demoAll = false;
  DemoOptions demo;
  CLI::App* demoCmd = app.add_subcommand(
      "demo", "every camera type moving on simulated cameras and stand-in libraries");
  demoCmd->fallthrough();
  AddProgramOptions(*demoCmd, program);
  auto* typeOption =
      demoCmd->add_option("--type", demoTypes, "camera types to show, by name or id");
  // --all only excludes --type; leaving demo.types empty already means all types.
  demoCmd->add_flag("--all", demoAll, "show all eight camera types (the default)")
      ->excludes(typeOption);
  demoCmd->add_flag("--compact", demo.compact, "one line per frame, no camera state");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A parse "error" with exit code 0 is --help or --version, which gets no suggestion.
    if (e.get_exit_code() != 0) {
      if (const std::string nearest = NearMiss(app); !nearest.empty()) {
        std::cerr << "vornectl: " << nearest << "\nRun with --help for more information.\n";
        return kExitUsage;
      }
    }
    const int code = app.exit(e);
    // Any non-zero CLI11 code is reported as kExitUsage.
    return code == 0 ? 0 : kExitUsage;
  }

  Reporter reporter(common.json ? Reporter::Mode::kJson : Reporter::Mode::kText);
  if (ports->parsed()) {
    // With ports, --device always sets COM1, so it is listed and probed as COM1.
    if (!device.empty()) setenv("VORNE_COM1", device.c_str(), 1);
    exitCode = RunPorts(common);
  } else if (move->parsed()) {
    std::vector<Action> actions;
    // Each word is parsed with one word of lookahead. When ParseAction uses the next word, as in
    // "sleep 500", usedNext makes the loop skip it.
    for (std::size_t i = 0; i < words.size(); ++i) {
      bool usedNext = false;
      const std::string next = i + 1 < words.size() ? words[i + 1] : std::string();
      const auto action = ParseAction(words[i], next, &usedNext);
      if (!action) {
        // At the end of the list next is empty, so a bare "sleep" reports "not ''".
        if (words[i] == "sleep") {
          reporter.Error("sleep needs a number of milliseconds (sleep 500), not '" + next + "'");
        } else {
          reporter.Error(UnknownAction(words[i]));
        }
        return kExitUsage;
      }
      actions.push_back(*action);
      if (usedNext) ++i;
    }
    // Nothing has been sent: a refused list is the user's to mend.
    if (const std::string refused = CheckActions(actions); !refused.empty()) {
      reporter.Error(refused);
      return kExitUsage;
    }
    CameraOptions options;
    // A returned code means ToCameraOptions refused and has already reported why.
    if (const auto code =
            ToCameraOptions(cameraArgs, common.modulePath, device, reporter, &options))
      return *code;
    exitCode = RunMove(options, actions, reporter);
  } else if (interactive->parsed()) {
    CameraOptions options;
    if (const auto code =
            ToCameraOptions(cameraArgs, common.modulePath, device, reporter, &options))
      return *code;
    exitCode = RunInteractive(options, reporter);
  } else if (demoCmd->parsed()) {
    demo.modulePath = common.modulePath;
    demo.json = common.json;
    // Any unknown name stops the demo with exit 2. With no names, demo.types stays empty, which
    // RunDemo takes as all types.
    for (const std::string& name : demoTypes) {
      const auto type = ParseType(name);
      if (!type) {
        reporter.Error(UnknownType(name));
        return kExitUsage;
      }
      demo.types.push_back(*type);
    }
    exitCode = RunDemo(demo);
  }
  return exitCode;
}
