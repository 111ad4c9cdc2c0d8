// Telnet with COM-PORT-OPTION (RFC 2217) from the client's side: the
// bytes it sends and what it makes of the server's. No I/O of its own.
#ifndef VORNE_PORT_TELNET_H
#define VORNE_PORT_TELNET_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorne {

// Telnet's byte codes and the COM-PORT-OPTION commands the client uses.
namespace telnet {
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kComPort = 44;
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kPurgeReceived = 1;  // the server's buffer of line input
inline constexpr std::uint8_t kServerReply = 100;  // added to a command in its answer

// SET-PARITY's codes for the parity letters (n, o, e, m, s), and back.
std::uint8_t ParityCode(char parity);
std::string ParityName(std::uint8_t code);
// Two Telnet commands (IAC and a verb or a sub-negotiation) at the start
// of what a raw port sent: a Telnet server greeting, not a camera.
bool LooksLikeTelnet(const std::vector<std::uint8_t>& first);
}  // namespace telnet

// The client side of a Telnet connection carrying COM-PORT-OPTION. It
// agrees to binary transfer both ways and to COM-PORT-OPTION, refuses
// every other option once, and keeps the server's answers to the settings
// and the purge; notifications of line and modem state are skipped.
class TelnetClient {
 public:
  // What opens the negotiation: the client will speak COM-PORT-OPTION.
  static std::vector<std::uint8_t> Hello();
  // Appends `count` data bytes with every 0xFF doubled.
  static void Escape(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>* out);
  // The values of SET-BAUDRATE .. SET-STOPSIZE (index 1..4) as they travel.
  using Settings = std::array<std::uint32_t, 5>;
  // Appends the four settings commands.
  static void AppendSettings(const Settings& values, std::vector<std::uint8_t>* out);
  // Appends a purge of the server's received data.
  static void AppendPurge(std::vector<std::uint8_t>* out);

  // Takes received bytes in chunks of any size: data goes to `data`,
  // answers owed to the server's negotiation go to `answers`. The answer
  // to a purge drops the data in `data` that came before it.
  void Feed(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>* data,
            std::vector<std::uint8_t>* answers);

  bool ComPortAgreed() const { return comPort_ == Agreement::kYes; }
  // Whether the server has sent any Telnet command at all.
  bool Negotiated() const { return negotiated_; }
  bool ComPortRefused() const { return comPort_ == Agreement::kNo; }
  // The server's answer to SET-BAUDRATE .. SET-STOPSIZE (index 1..4), with
  // the value it put in force.
  std::optional<std::uint32_t> Answer(std::uint8_t command) const { return answers_[command]; }
  void ForgetAnswers() { answers_ = {}; }
  // Purge answers seen so far.
  int Purges() const { return purges_; }

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };
  enum class Agreement { kOpen, kYes, kNo };
  void Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>* answers);
  // True for the answer to a purge.
  bool SubNegotiation();

  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::vector<std::uint8_t> sub_;
  Agreement comPort_ = Agreement::kOpen;
  bool negotiated_ = false;
  // Options each side runs, so that an option is answered only when its
  // state changes and negotiation cannot loop.
  std::array<bool, 256> ours_{};
  std::array<bool, 256> theirs_{};
  std::array<bool, 256> refusedOurs_{};
  std::array<bool, 256> refusedTheirs_{};
  std::array<std::optional<std::uint32_t>, 5> answers_{};
  int purges_ = 0;
};

}  // namespace vorne

#endif
