/*
 * Builds the bytes a Telnet client with COM-PORT-OPTION sends and reads the server's replies.
 * Hello, AppendSettings and AppendPurge make outgoing bytes, and the last two wrap each command
 * through AppendCommand. Feed runs a byte-at-a-time state machine whose state_ lasts across calls,
 * so a command split between chunks resumes where it stopped. Verbs go to Negotiate, which records
 * each option's state and answers only on a change. Finished sub-negotiations go to
 * SubNegotiation, which keeps settings answers and counts purges.
 */
#include "port/telnet.h"

namespace vorne {

using namespace telnet;

namespace {

// The value is escaped so that a 0xFF inside it is not read as IAC; the command byte itself is
// never 0xFF here.
void AppendCommand(std::uint8_t command, const std::uint8_t* value, std::size_t size,
                   std::vector<std::uint8_t>* out) {
  out->insert(out->end(), {kIac, kSb, kComPort, command});
  TelnetClient::Escape(value, size, out);
  out->insert(out->end(), {kIac, kSe});
}

}  // namespace

std::string telnet::ParityName(std::uint8_t code) {
  constexpr std::string_view kNames[] = {"?", "n", "o", "e", "m", "s"};
  // Code 0 and anything above 5 both read as "?".
  return std::string(code < 6 ? kNames[code] : kNames[0]);
}

std::uint8_t telnet::ParityCode(char parity) {
  switch (parity) {
    case 'o': return 2;
    case 'e': return 3;
    case 'm': return 4;
    case 's': return 5;
    // Any other letter, 'n' and unknown ones included, gives 1, no parity.
    default: return 1;
  }
}

bool telnet::LooksLikeTelnet(const std::vector<std::uint8_t>& first) {
  const auto command = [&](std::size_t at) {
    return first.size() > at + 2 && first[at] == kIac && first[at + 1] >= kSb &&
           first[at + 1] <= kDont;
  };
  // command(at) needs at least at + 3 bytes, so FF FA 2C passes on three bytes, while FF FB 2C
  // also needs a second command in bytes 3 to 5.
  return command(0) && (first[1] == kSb || command(3));
}

std::vector<std::uint8_t> TelnetClient::Hello() { return {kIac, kWill, kComPort}; }

void TelnetClient::Escape(const std::uint8_t* bytes, std::size_t count,
                          std::vector<std::uint8_t>* out) {
  for (std::size_t i = 0; i < count; ++i) {
    out->push_back(bytes[i]);
    if (bytes[i] == kIac) out->push_back(kIac);
  }
}

void TelnetClient::AppendSettings(const Settings& values, std::vector<std::uint8_t>* out) {
  const std::uint32_t baud = values[kSetBaudRate];
  // Big-endian: 9600 is 0x2580 and travels as 00 00 25 80.
  const std::uint8_t rate[] = {
      static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
      static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
  AppendCommand(kSetBaudRate, rate, sizeof(rate), out);
  // Data size, parity and stop size take one byte each; the cast drops any higher bits of their
  // values.
  for (std::uint8_t command = kSetDataSize; command <= kSetStopSize; ++command) {
    const auto value = static_cast<std::uint8_t>(values[command]);
    AppendCommand(command, &value, 1, out);
  }
}

void TelnetClient::AppendPurge(std::vector<std::uint8_t>* out) {
  const std::uint8_t what = kPurgeReceived;
  AppendCommand(kPurgeData, &what, 1, out);
}

void TelnetClient::Feed(const std::uint8_t* bytes, std::size_t count,
                        std::vector<std::uint8_t>* data, std::vector<std::uint8_t>* answers) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          data->push_back(b);
        }
        break;
      case State::kIac:
        if (b == kIac) {
          data->push_back(b);
          state_ = State::kData;
        } else if (b >= kWill) {
          verb_ = b;
          negotiated_ = true;
          state_ = State::kOption;
        } else if (b == kSb) {
          sub_.clear();
          negotiated_ = true;
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, go-ahead and the like carry nothing for us
        }
        break;
      case State::kOption:
        Negotiate(verb_, b, answers);
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) {
          state_ = State::kSubIac;
        } else if (sub_.size() < 64) {
          sub_.push_back(b);
        }
        break;
      case State::kSubIac:
        if (b == kIac) {
          if (sub_.size() < 64) sub_.push_back(b);
          state_ = State::kSub;
        } else {
          // IAC SE ends it; anything else is a broken sub-negotiation,
          // ended all the same.
          if (SubNegotiation()) data->clear();
          state_ = State::kData;
        }
        break;
    }
  }
}

void TelnetClient::Negotiate(std::uint8_t verb, std::uint8_t option,
                             std::vector<std::uint8_t>* answers) {
  // Binary both ways keeps the server from touching CR and NUL bytes; the
  // client will run COM-PORT-OPTION but needs nothing of the server's own.
  const bool weWant = option == kBinary || option == kComPort;
  const bool theyMay = option == kBinary;
  const auto answer = [&](std::uint8_t reply) {
    answers->insert(answers->end(), {kIac, reply, option});
  };
  switch (verb) {
    case kDo:
      // No WILL is sent back for COM-PORT-OPTION, since Hello already offered it, but the
      // agreement is still recorded.
      if (option == kComPort) comPort_ = Agreement::kYes;
      if (weWant) {
        // Hello already said WILL COM-PORT-OPTION.
        if (!ours_[option] && option != kComPort) answer(kWill);
        ours_[option] = true;
      } else if (!refusedOurs_[option]) {
        refusedOurs_[option] = true;
        answer(kWont);
      }
      break;
    case kDont:
      if (option == kComPort) comPort_ = Agreement::kNo;
      if (ours_[option]) answer(kWont);
      ours_[option] = false;
      break;
    case kWill:
      if (theyMay) {
        if (!theirs_[option]) answer(kDo);
        theirs_[option] = true;
      } else if (!refusedTheirs_[option]) {
        refusedTheirs_[option] = true;
        answer(kDont);
      }
      break;
    case kWont:
      if (theirs_[option]) answer(kDont);
      theirs_[option] = false;
      break;
    default: break;
  }
}

bool TelnetClient::SubNegotiation() {
  // Only the server's answers matter; its notifications of line and modem
  // state are not asked for and are skipped.
  if (sub_.size() < 2 || sub_[0] != kComPort || sub_[1] < kServerReply) return false;
  const int command = sub_[1] - kServerReply;
  if (command == kPurgeData) {
    ++purges_;
    return true;  // what came before the purge is gone
  }
  if (command < kSetBaudRate || command > kSetStopSize) return false;
  std::uint32_t value = 0;
  // The value bytes are read big-endian: 00 00 25 80 gives 9600, and a one-byte setting gives that
  // byte.
  for (std::size_t i = 2; i < sub_.size(); ++i) value = value << 8 | sub_[i];
  answers_[static_cast<std::size_t>(command)] = value;
  return false;
}

}  // namespace vorne
