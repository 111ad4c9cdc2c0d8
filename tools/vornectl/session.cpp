/*
 * Maps command-line words to camera types and move actions, suggesting the nearest word on a miss,
 * and steers one camera through the loaded module. The host object's log handler queues module
 * lines under a mutex; each host call then goes through Report, which drains that queue and the
 * new wire-trace lines, turns failure lines and trace verdicts into problems and hands the record
 * to the Reporter. Open comes first and creates the component and controller, Command needs a
 * camera, and Close, also run by the destructor, stops, destroys, releases and unloads.
 */
#include "session.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iostream>
#include <utility>

#include "line_check.h"
#include "report.h"
#include "sim/camera_types.h"

namespace vornectl {

namespace {

struct ActionWord {
  const char* word;
  std::int32_t command;
};
// The listing order here is the order ActionChoices shows; "sleep" is handled apart because it
// takes an argument.
constexpr ActionWord kActions[] = {
    {"stop", PTZ_STOP},         {"left", PTZ_PAN_LEFT},  {"right", PTZ_PAN_RIGHT},
    {"up", PTZ_TILT_UP},        {"down", PTZ_TILT_DOWN}, {"zoom-in", PTZ_ZOOM_IN},
    {"zoom-out", PTZ_ZOOM_OUT},
};

}  // namespace

const std::vector<std::string>& TypeNames() { return sim::CameraTypeNames(); }

std::optional<std::int32_t> ParseType(const std::string& text) {
  return sim::ParseCameraType(text);
}

// Each name is followed by its catalogue index, the number ParseType also accepts, as in "NAME
// (0), NAME (1)".
std::string TypeChoices() {
  std::string out;
  for (std::size_t i = 0; i < TypeNames().size(); ++i) {
    if (i > 0) out += ", ";
    out += TypeNames()[i] + " (" + std::to_string(i) + ")";
  }
  return out;
}

std::string UnknownType(const std::string& text) {
  const std::string nearest = sim::NearestCameraType(text);
  return "unknown camera type '" + text + "'; " +
         (nearest.empty() ? std::string() : "did you mean '" + nearest + "'? ") +
         "choose one of: " + TypeChoices();
}

// Only "sleep" consumes next, and only when all of it is a non-negative decimal: "250" gives a 250
// ms sleep with *usedNext true, while "", "25x" or "-1" give nullopt.
std::optional<Action> ParseAction(const std::string& word, const std::string& next,
                                  bool* usedNext) {
  *usedNext = false;
  for (const ActionWord& a : kActions) {
    if (word == a.word) return Action{Action::kCommand, a.command, word};
  }
  if (word == "sleep") {
    int ms = -1;
    const auto [end, ec] = std::from_chars(next.data(), next.data() + next.size(), ms);
    if (ec != std::errc() || end != next.data() + next.size() || ms < 0) return std::nullopt;
    *usedNext = true;
    return Action{Action::kSleep, ms, word};
  }
  return std::nullopt;
}

std::string ActionChoices() {
  std::string out;
  for (const ActionWord& a : kActions) out += std::string(a.word) + ", ";
  return out + "sleep MS";
}

std::string UnknownAction(const std::string& word) {
  std::vector<std::string> words = {"sleep"};
  for (const ActionWord& a : kActions) words.emplace_back(a.word);
  const std::string nearest = sim::Nearest(word, words);
  return "unknown action '" + word + "'; " +
         (nearest.empty() ? std::string() : "did you mean '" + nearest + "'? ") +
         "actions are: " + ActionChoices();
}

// The log handler queues each line under mutex_ for the next Report, then passes it to onLine_ or,
// in text mode, to ShowModuleLine; in JSON mode the record's log carries it instead.
Session::Session(Reporter& reporter, hostkit::LineHandler onLine)
    : reporter_(reporter),
      wire_(std::make_unique<WireWatch>()),
      host_([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        pendingLog_.push_back(line);
        if (onLine_) {
          onLine_(line);
        } else if (!reporter_.Json()) {
          ShowModuleLine(line);
        }
      }),
      onLine_(std::move(onLine)) {}

Session::~Session() { Close(); }

void Session::ShowModuleLine(const std::string& line) {
  // Every frame tries a port that will not open again, and each try logs
  // the same failures: each is shown when it first comes, and its count
  // once at the end.
  if (IsFailureLine(line)) {
    // Matches on the exact text, trailing newline included; a repeat only raises its count and
    // prints nothing.
    for (auto& [text, count] : repeated_) {
      if (text == line) {
        ++count;
        return;
      }
    }
    repeated_.emplace_back(line, 1);
  }
  std::cerr << "module: " << line << std::flush;
}

// Only lines seen at least twice get a summary, such as "(x5)" for five; clearing means a second
// Close adds nothing.
void Session::FlushRepeats() {
  for (auto& [line, count] : repeated_) {
    if (count < 2) continue;
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::cerr << "module: " << text << " (x" << count << ")\n" << std::flush;
  }
  repeated_.clear();
}

bool Session::Report(const std::string& action, const std::string& call, HRESULT hr) {
  CallRecord record;
  record.action = action;
  record.call = call;
  record.result = hr;
  record.type = type_;
  {
    std::lock_guard lock(mutex_);
    // Taking the whole queue gives each log line to exactly one call's record.
    record.log = std::exchange(pendingLog_, {});
  }
  record.wire = wire_->TakeLines();
  for (const std::string& line : record.log) {
    if (IsFailureLine(line)) {
      std::string text = line;
      while (!text.empty() && text.back() == '\n') text.pop_back();
      record.problems.push_back("the module logged \"" + text + "\"");
    }
  }
  // Bytes are judged as TAC exchanges only when the session's camera type is TAC.
  const WireVerdict verdict = JudgeTrace(record.wire, type_ == PTZ_TYPE_TAC);
  for (const std::string& problem : verdict.problems) record.problems.push_back(problem);
  for (const std::string& failure : verdict.openFailures) {
    // openFailed_ is set on every open failure, while each distinct explanation is shown once per
    // session.
    openFailed_ = true;
    // Every frame tries the port again; explain each reason once.
    const std::string text = ExplainOpenFailure(failure);
    if (std::find(explained_.begin(), explained_.end(), text) == explained_.end()) {
      explained_.push_back(text);
      reporter_.Error(text);
    }
  }
  // Judging has used the full lines; the reporter gets them from the port name on, the form
  // DescribeTraceText expects.
  for (std::string& line : record.wire) line = TraceText(line);
  // The host result goes first among the problems, as the call, "answered", and the result name.
  if (record.result != S_OK)
    record.problems.insert(record.problems.begin(), call + " answered " + hostkit::ResultName(hr));
  reporter_.Call(record);
  failed_ = failed_ || record.Failed();
  return !record.Failed();
}

// Returns 2 when the module does not load, 1 when the component or controller is not made, else 0;
// the port, baud and address calls count in Failed() but leave the return at 0. A module already
// loaded is reused.
int Session::Open(const CameraOptions& options) {
  const std::string path =
      options.modulePath.empty() ? hostkit::ModuleBesideProgram() : options.modulePath;
  if (!module_.Loaded() && !module_.Load(path)) {
    reporter_.Error(module_.Error());
    return 2;
  }
  type_ = options.type;
  const HRESULT created = module_.CreateCamera(&host_, &camera_);
  // Clearing camera_ makes Command return false and Close skip the stop, destroy and release
  // steps.
  if (!Report("create", "CreateInstance(WCameraControler)", created) || camera_ == nullptr) {
    camera_ = nullptr;
    return 1;
  }

  // Serial cameras host their port control under a parent window; this
  // program has none, and the module only needs a non-null handle.
  HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(1));
  const std::string name = TypeNames()[static_cast<std::size_t>(options.type)];
  const HRESULT controller = camera_->CreateController(options.type, parent, options.camera);
  // Set from the HRESULT alone, so a controller that was made is destroyed by Close even if its
  // report listed problems.
  controller_ = controller == S_OK;
  if (!Report("controller",
              "CreateController(" + name + ", camera " + std::to_string(options.camera) + ")",
              controller)) {
    return 1;
  }
  // The option is a 1-based COM number and the module takes 0-based, so COM3 becomes
  // SetComPort(2).
  if (options.port > 0) {
    Report("port", "SetComPort(" + std::to_string(options.port - 1) + ")",
           camera_->SetComPort(options.port - 1));
  }
  if (options.baud) {
    Report("baud", "SetBaudRate(" + std::to_string(*options.baud) + ")",
           camera_->SetBaudRate(*options.baud));
  }
  if (options.address) {
    Report("address", "SetAddressCode(" + std::to_string(*options.address) + ")",
           camera_->SetAddressCode(*options.address));
  }
  return 0;
}

bool Session::Command(std::int32_t n, const std::string& what) {
  if (camera_ == nullptr) return false;
  const HRESULT hr = camera_->Command(n);
  return Report(what, "Command(" + std::to_string(n) + ")", hr);
}

// The stop command and DestroyController need the component, which Release then gives up before
// the module is unloaded; mutex_ is taken because the log handler also touches repeated_.
void Session::Close() {
  if (camera_ != nullptr) {
    if (controller_) {
      Command(PTZ_STOP, "end");
      Report("destroy", "DestroyController()", camera_->DestroyController());
      controller_ = false;
    }
    camera_->Release();
    camera_ = nullptr;
  }
  module_.Unload();
  std::lock_guard lock(mutex_);
  FlushRepeats();
}

}  // namespace vornectl
