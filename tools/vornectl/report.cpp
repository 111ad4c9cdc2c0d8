/*
 * Turns each host call's record into output: in text mode one line on standard output, green or
 * red by outcome, with the record's remaining problems on standard error; in JSON mode one compact
 * JSON object per line; in silent mode nothing. Colour is settled once per stream, at
 * construction. After each reported call CheckOutput runs, so a closed standard output becomes a
 * stop request.
 */
#include "report.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "hostkit/module_loader.h"
#include "stop_request.h"
#include "wire_watch.h"

namespace vornectl {

namespace {

constexpr const char* kRed = "\x1b[31m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kYellow = "\x1b[33m";

// Any non-empty NO_COLOR turns colour off even on a terminal; an empty one is ignored.
bool ColourWanted(int fd) {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return false;
  return ::isatty(fd) != 0;
}

// Strips every trailing CR and LF, so "moved\r\n" becomes "moved"; newlines inside the line stay.
std::string Trimmed(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

// "xception" matches both "Exception" and "exception"; "failed" is matched with either a lower or
// upper first letter only.
bool IsFailureLine(const std::string& line) {
  // Commands answer S_OK whatever the port did; the module's log is where a
  // frame that never left shows up.
  return line.find("failed") != std::string::npos || line.find("Failed") != std::string::npos ||
         line.find("xception") != std::string::npos;
}

Reporter::Reporter(Mode mode)
    : mode_(mode),
      colourOut_(ColourWanted(STDOUT_FILENO)),
      colourErr_(ColourWanted(STDERR_FILENO)) {}

// The reset sequence after the text keeps the colour from running into later output.
std::string Reporter::Paint(const std::string& text, const char* colour, bool toError) const {
  if (!(toError ? colourErr_ : colourOut_)) return text;
  return std::string(colour) + text + "\x1b[0m";
}

void Reporter::Call(const CallRecord& record) {
  if (mode_ == Mode::kSilent) return;
  const std::string result = hostkit::ResultName(record.result);
  if (mode_ == Mode::kJson) {
    nlohmann::json object;
    object["action"] = record.action;
    object["call"] = record.call;
    object["result"] = result;
    // Follows Failed(), so a call answered S_OK whose log or trace showed problems still has ok
    // false.
    object["ok"] = !record.Failed();
    nlohmann::json log = nlohmann::json::array();
    for (const std::string& line : record.log) log.push_back(Trimmed(line));
    object["log"] = log;
    nlohmann::json wire = nlohmann::json::array();
    for (const std::string& line : record.wire) {
      const WireEntry entry = DescribeTraceText(line, record.type);
      nlohmann::json item = {{"text", entry.text},
                             {"port", entry.port},
                             {"direction", entry.direction},
                             {"meaning", entry.meaning}};
      if (entry.direction != "event") item["hex"] = entry.hex;
      wire.push_back(item);
    }
    object["wire"] = wire;
    object["problems"] = record.problems;
    // Indent -1 gives one line per object; the replace handler substitutes invalid UTF-8 in module
    // text instead of throwing.
    std::cout << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    // A call that answered S_OK but has problems reads "left: Command(1) = ", then the result name
    // and ", but failed", in red.
    std::cout << record.action << ": " << record.call << " = "
              << Paint(result + (record.Failed() && record.result == S_OK ? ", but failed" : ""),
                       record.Failed() ? kRed : kGreen, false)
              << "\n";
    // The module's own lines are on standard error already and open failures
    // are explained once; the rest is said here.
    for (const std::string& problem : record.problems) {
      // Problems built from the module's log, and open failures that Session has already explained
      // through Error, are skipped here.
      if (problem.rfind("the module logged", 0) == 0 ||
          problem.find(" open failed ") != std::string::npos)
        continue;
      std::cerr << Paint("vornectl: " + record.action + ": " + problem, kRed, true) << "\n";
    }
  }
  CheckOutput();
}

void Reporter::Say(const std::string& text) const { std::cerr << "vornectl: " << text << "\n"; }

void Reporter::Warn(const std::string& text) const {
  std::cerr << Paint("vornectl: warning: " + text, kYellow, true) << "\n";
}

void Reporter::Error(const std::string& text) const {
  std::cerr << Paint("vornectl: " + text, kRed, true) << "\n";
}

}  // namespace vornectl
