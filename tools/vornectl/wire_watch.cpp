/*
 * Reads the module's trace file in pieces and judges what it says. WireWatch points VORNE_TRACE at
 * a file, its own temporary one unless the user named one, and TakeLines returns the whole lines
 * appended since the previous call. JudgeTrace collects open failures, the module's verdict and
 * failure lines, and for TAC pairs each 11-byte outgoing message with the bytes that follow,
 * judging the reply itself when the module wrote no verdict. DescribeTraceText splits one line
 * into port, direction, hex and decoded meaning for JSON output.
 */
#include "wire_watch.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "sim/camera_types.h"
#include "sim/decoder.h"

namespace vornectl {

namespace {

// Length of a TAC message, used both for the outgoing frames that open an exchange and for the
// replies.
constexpr std::size_t kTacMessage = 11;

// The module's verdicts on a TAC exchange, and the words of its failure lines.
constexpr const char* kVerdicts[] = {"no reply in ", "reply checksum wrong", "short reply"};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// "out 11: 2A 30 ..." -> the bytes; false for other lines.
bool ParseBytes(const std::string& body, const std::string& direction,
                std::vector<std::uint8_t>* bytes) {
  if (!StartsWith(body, direction + " ")) return false;
  const auto colon = body.find(':');
  if (colon == std::string::npos) return false;
  // Reads three-character " XX" groups after the colon and stops at the first group not starting
  // with a space; ": 2A 30" yields 0x2A and 0x30.
  for (std::size_t i = colon + 1; i + 2 < body.size() + 1; i += 3) {
    if (body[i] != ' ') break;
    bytes->push_back(static_cast<std::uint8_t>(std::stoul(body.substr(i + 1, 2), nullptr, 16)));
  }
  // True for a matching direction even when no bytes follow the colon.
  return true;
}

std::string HexByte(unsigned value) {
  char text[3];
  // Only the low byte is printed: a sum of 0x2A3 gives "A3".
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// The verdict on one TAC answer, or "" when the module accepts it.
std::string TacVerdict(const std::vector<std::uint8_t>& reply) {
  if (reply.empty()) return "no reply in 200 ms";
  if (reply.size() < kTacMessage) {
    return "short reply (" + std::to_string(reply.size()) + " of 11 bytes)";
  }
  if (reply.size() > kTacMessage) return {};
  // An 11-byte reply passes when bytes 9 and 10 are the uppercase hex text of the low byte of the
  // sum of bytes 0 to 8; a sum of 0x1F4 wants 'F' then '4'.
  unsigned sum = 0;
  for (std::size_t i = 0; i < 9; ++i) sum += reply[i];
  const std::string expected = HexByte(sum);
  const std::string got{static_cast<char>(reply[9]), static_cast<char>(reply[10])};
  if (got == expected) return {};
  std::string shown;
  // Unprintable received bytes show as '?'.
  for (char c : got) shown += std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c) : "?";
  return "reply checksum wrong (expected " + expected + ", got " + shown + ")";
}

}  // namespace

// A line without " COM" comes back whole; otherwise everything before it, the time stamp, is
// dropped.
std::string TraceText(const std::string& line) {
  const auto com = line.find(" COM");
  return com == std::string::npos ? line : line.substr(com + 1);
}

WireVerdict JudgeTrace(const std::vector<std::string>& lines, bool tacExchanges) {
  WireVerdict verdict;
  // One TAC exchange: a message out, what came back, and whether the module
  // already said what it made of it.
  struct Exchange {
    std::string port;
    std::vector<std::uint8_t> reply;
    bool judged = false;
  };
  // At most one exchange is open; a message out, a close line or the end of the batch finishes it.
  std::optional<Exchange> exchange;
  auto finish = [&] {
    if (exchange && !exchange->judged) {
      const std::string problem = TacVerdict(exchange->reply);
      if (!problem.empty()) verdict.problems.push_back(exchange->port + " " + problem);
    }
    exchange.reset();
  };
  for (const std::string& line : lines) {
    const std::string text = TraceText(line);
    const auto space = text.find(' ');
    if (!StartsWith(text, "COM") || space == std::string::npos) continue;
    const std::string port = text.substr(0, space);
    const std::string body = text.substr(space + 1);
    if (StartsWith(body, "open failed ")) {
      // Keeps the text after the 12-character "open failed " prefix, the "DEVICE: reason" part.
      verdict.openFailures.push_back(body.substr(12));
      verdict.problems.push_back(text);
      continue;
    }
    bool isVerdict = false;
    for (const char* words : kVerdicts) isVerdict = isVerdict || StartsWith(body, words);
    if (isVerdict) {
      verdict.problems.push_back(text);
      // Marking the exchange judged keeps finish from adding a second verdict on the same reply.
      if (exchange) exchange->judged = true;
      continue;
    }
    if (body.find(" failed: ") != std::string::npos || StartsWith(body, "failed")) {
      verdict.problems.push_back(text);
      continue;
    }
    std::vector<std::uint8_t> bytes;
    // Any message out finishes the previous exchange, but only an 11-byte one opens a new one;
    // without tacExchanges out lines are not parsed here.
    if (tacExchanges && ParseBytes(body, "out", &bytes)) {
      finish();
      if (bytes.size() == kTacMessage) exchange = Exchange{port, {}, false};
    } else if (exchange && ParseBytes(body, "in", &bytes)) {
      // A reply may arrive over several in lines, so its bytes are appended.
      exchange->reply.insert(exchange->reply.end(), bytes.begin(), bytes.end());
    } else if (body == "close") {
      finish();
    }
  }
  // An exchange still open at the end is judged now, so an 11-byte message with no in line after
  // it gives "no reply in 200 ms".
  finish();
  return verdict;
}

WireEntry DescribeTraceText(const std::string& text, std::int32_t type) {
  WireEntry entry;
  entry.text = text;
  const auto space = text.find(' ');
  entry.port = space == std::string::npos ? std::string() : text.substr(0, space);
  const std::string body = space == std::string::npos ? text : text.substr(space + 1);
  std::vector<std::uint8_t> bytes;
  // Tries "out" then "in"; the first direction whose prefix matches sets the entry.
  for (const char* direction : {"out", "in"}) {
    if (bytes.empty() && ParseBytes(body, direction, &bytes)) entry.direction = direction;
  }
  if (entry.direction.empty()) {
    entry.direction = "event";
    entry.meaning = body;
    return entry;
  }
  entry.hex = sim::Hex(bytes);
  std::optional<sim::Protocol> protocol;
  // A type outside the catalogue, such as the default -1, leaves no protocol, so out lines keep an
  // empty meaning.
  if (type >= 0 && type < static_cast<std::int32_t>(sim::CameraTypeNames().size()))
    protocol = sim::ParseProtocol(sim::CameraTypeNames()[static_cast<std::size_t>(type)]);
  if (entry.direction == "in") {
    entry.meaning = "from the camera";
  } else if (protocol) {
    // The module writes a frame at a time, so one line decodes on its own.
    const auto decoder = sim::MakeDecoder(*protocol);
    std::vector<sim::Decoded> decoded = decoder->Feed(bytes);
    // Flush reports bytes left after the last whole frame, shown as "not a frame".
    for (sim::Decoded& d : decoder->Flush()) decoded.push_back(std::move(d));
    for (const sim::Decoded& d : decoded) {
      if (!entry.meaning.empty()) entry.meaning += "; ";
      entry.meaning += d.IsFrame() ? d.meaning : "not a frame: " + d.meaning;
      if (d.check.verdict == sim::Check::Verdict::kBad)
        entry.meaning += " (checksum " + d.check.Describe() + ")";
    }
  }
  return entry;
}

WireWatch::WireWatch() {
  const char* asked = std::getenv("VORNE_TRACE");
  const std::string target = asked == nullptr ? std::string() : std::string(asked);
  // A file the user named is read from its current end, so lines already in it are skipped; a file
  // that does not exist yet starts at 0.
  if (!target.empty() && target != "-") {
    path_ = target;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    offset_ = ec ? 0 : size;
    return;
  }
  echo_ = target == "-";
  char name[] = "/tmp/vornectl-trace-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return;  // no trace then: the module's log alone decides
  ::close(fd);
  path_ = name;
  ownFile_ = true;
  // The module finds its trace file through this variable, so the temporary file only fills once
  // it is set here.
  setenv("VORNE_TRACE", path_.c_str(), 1);
}

WireWatch::~WireWatch() {
  if (ownFile_) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    // A later program in this process must not write to a removed file.
    if (echo_) {
      setenv("VORNE_TRACE", "-", 1);
    } else {
      unsetenv("VORNE_TRACE");
    }
  }
}

// Reopens the file on each call and reads from offset_ to the end; a last line still without its
// newline waits in partial_, so reading "a\nb" returns "a" and keeps "b" for the next call.
std::vector<std::string> WireWatch::TakeLines() {
  std::vector<std::string> lines;
  if (path_.empty()) return lines;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return lines;
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  offset_ += text.size();
  partial_ += text;
  std::size_t start = 0;
  for (auto end = partial_.find('\n'); end != std::string::npos;
       start = end + 1, end = partial_.find('\n', start)) {
    lines.push_back(partial_.substr(start, end - start));
  }
  partial_.erase(0, start);
  if (echo_) {
    for (const std::string& line : lines) std::cerr << line << "\n";
  }
  return lines;
}

}  // namespace vornectl
