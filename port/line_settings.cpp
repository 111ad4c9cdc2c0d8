/*
 * Turns the text form of line settings into LineSettings and back. ParseLineSettings splits on
 * commas into exactly four space-trimmed fields, then checks baud, parity letter, data bits and
 * stop bits in that order, and returns null at the first bad one. FormatLineSettings joins the
 * four values again with commas.
 */
#include <array>
#include <charconv>
#include <string>

#include "os/serial_device.h"
#include "port/port.h"

namespace vorne {

namespace {

// Only the space character is trimmed; a tab stays in the field and then fails that field's
// checks.
std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

// A decimal number of plain digits, no sign.
std::optional<std::int32_t> Number(std::u16string_view text) {
  // Nine digits at most keep the value below 10^9, so the int32 sum cannot overflow; empty text is
  // no number.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int32_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + static_cast<std::int32_t>(c - u'0');
  }
  return value;
}

}  // namespace

std::optional<LineSettings> ParseLineSettings(std::u16string_view text) {
  std::array<std::u16string_view, 4> fields;
  std::size_t count = 0;
  for (;;) {
    const std::size_t comma = text.find(u',');
    // Checked before storing, so a fifth field, as in "9600,n,8,1,x", fails rather than
    // overrunning the array.
    if (count == fields.size()) return std::nullopt;
    fields[count++] = Trim(text.substr(0, comma));
    if (comma == std::u16string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (count != fields.size()) return std::nullopt;

  LineSettings settings;
  const std::optional<std::int32_t> baud = Number(fields[0]);
  if (!baud || *baud <= 0 || !SerialDevice::SupportsRate(*baud)) return std::nullopt;
  settings.baud = *baud;

  if (fields[1].size() != 1) return std::nullopt;
  // Setting bit 0x20 lowers an ASCII letter: 'E' (0x45) becomes 'e' (0x65).
  const char16_t parity = fields[1][0] | 0x20;  // lower case
  if (parity != u'n' && parity != u'e' && parity != u'o' && parity != u'm' && parity != u's') {
    return std::nullopt;
  }
  settings.parity = static_cast<char>(parity);

  const std::optional<std::int32_t> dataBits = Number(fields[2]);
  if (!dataBits || *dataBits < 5 || *dataBits > 8) return std::nullopt;
  settings.dataBits = *dataBits;

  const std::optional<std::int32_t> stopBits = Number(fields[3]);
  if (!stopBits || (*stopBits != 1 && *stopBits != 2)) return std::nullopt;
  settings.stopBits = *stopBits;
  return settings;
}

std::string FormatLineSettings(const LineSettings& settings) {
  return std::to_string(settings.baud) + ',' + settings.parity + ',' +
         std::to_string(settings.dataBits) + ',' + std::to_string(settings.stopBits);
}

}  // namespace vorne
