/*
 * Implements the communications control, a hosted control whose dispatch properties open,
 * configure, write to and read a serial port. GetProperty and SetProperty switch on the dispatch
 * id and hand the work to private helpers. Each error the control detects leaves through Raise as
 * a COleDispatchException carrying the control's error number. While the port is open, serial_
 * holds it and trace_ holds the process's wire trace; OpenLine sets both and CloseLine clears
 * both, and the destructor also runs CloseLine. The port number and buffer sizes can be set only
 * while the port is closed, whereas settings apply at once to an open port and are kept for the
 * next open.
 */
#include "framework/comm_control.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "os/serial_device.h"
#include "port/port.h"
#include "port/wire_trace.h"

namespace vorne {

namespace {

using namespace comm_property;
using namespace comm_error;

// Maps a control error number to its exception and message. Any number without a case,
// kNoSuchProperty included, is thrown as kNoSuchProperty with the generic message.
[[noreturn]] void Raise(std::uint16_t code) {
  switch (code) {
    case kInvalidPropertyValue: throw COleDispatchException(code, "Invalid property value");
    case kPropertyReadOnly: throw COleDispatchException(code, "Property is read-only");
    case kPropertyWriteOnly: throw COleDispatchException(code, "Property is write-only");
    case kNotWhileOpen:
      throw COleDispatchException(code, "Operation not valid while the port is opened");
    case kInvalidPortNumber: throw COleDispatchException(code, "Invalid port number");
    case kPortAlreadyOpen: throw COleDispatchException(code, "Port already open");
    case kPortInUse: throw COleDispatchException(code, "The port is in use by another program");
    case kDeviceNotAvailable:
      throw COleDispatchException(code, "The port's device does not exist or cannot be opened");
    case kSettingsRefused:
      throw COleDispatchException(code, "The device does not take the line settings");
    case kPortNotOpen:
      throw COleDispatchException(code, "Operation valid only when the port is open");
    case kTransmitFailed: throw COleDispatchException(code, "Error writing to the port");
    case kReceiveFailed: throw COleDispatchException(code, "Error reading from the port");
    default:
      throw COleDispatchException(kNoSuchProperty,
                                  "Object doesn't support this property or method");
  }
}

// Answers a property as VT_I2 after clamping it to the 16-bit range: 40000 comes back as 32767 and
// -40000 as -32768.
VARIANT Short(std::int32_t value) {
  VARIANT answer;
  answer.vt = VT_I2;
  answer.intVal = static_cast<std::int16_t>(std::clamp<std::int32_t>(
      value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
  return answer;
}

// VT_I2, VT_I4 and VT_BOOL are all read through intVal. Any other type, text included, is an
// invalid property value.
std::int32_t Integer(const VARIANT& value) {
  if (value.vt != VT_I2 && value.vt != VT_I4 && value.vt != VT_BOOL) Raise(kInvalidPropertyValue);
  return value.intVal;
}

class CommControl final : public HostedControl {
 public:
  // A delivery failure reported by this last close is discarded, because the destructor has no way
  // to raise it.
  ~CommControl() override { static_cast<void>(CloseLine()); }

  VARIANT GetProperty(DISPID id) override {
    switch (id) {
      case kCommPort: return Short(port_);
      // With the port closed this raises kPortNotOpen. Counts above 32767 read as 32767 through
      // Short.
      case kInBufferCount: return Short(static_cast<std::int32_t>(Waiting()));
      case kInputLen: return Short(inputLen_);
      case kPortOpen: {
        VARIANT answer;
        answer.vt = VT_BOOL;
        // Open is reported as -1, the variant true, and closed as 0.
        answer.intVal = serial_ != nullptr ? -1 : 0;
        return answer;
      }
      case kSettings: {
        VARIANT answer;
        answer.vt = VT_BSTR;
        const std::string text = FormatLineSettings(settings_);
        answer.bstrVal.assign(text.begin(), text.end());
        return answer;
      }
      // The buffer sizes and the threshold are taken and checked, but
      // nothing here depends on them: this control buffers in the system.
      case kInBufferSize:
      case kOutBufferSize:
      case kRThreshold:
      // InBufferSize, OutBufferSize, RThreshold and Output all land here and cannot be read back.
      // Raise never returns, so no case falls through past it.
      case kOutput: Raise(kPropertyWriteOnly);
      case kInput: return Input();
      case kInputMode: {
        VARIANT answer;
        answer.vt = VT_I4;
        answer.intVal = inputMode_;
        return answer;
      }
      default: Raise(kNoSuchProperty);
    }
  }

  void SetProperty(DISPID id, const VARIANT& value) override {
    switch (id) {
      case kCommPort: {
        const std::int32_t number = Integer(value);
        // The value's type is checked before the open state, so a text value raises
        // kInvalidPropertyValue even on an open port. The number takes effect at the next open.
        if (serial_ != nullptr) Raise(kPortAlreadyOpen);
        // Only ports 1 to 16 are accepted, so 0 or 17 raises kInvalidPortNumber.
        if (number < 1 || number > 16) Raise(kInvalidPortNumber);
        port_ = number;
        return;
      }
      case kInBufferSize:
      case kOutBufferSize: CheckBufferSize(value); return;
      case kInBufferCount:
        // Only 0 is meaningful: it drops what was received.
        if (Integer(value) != 0) Raise(kInvalidPropertyValue);
        // The value is checked before the open state, so writing 5 raises kInvalidPropertyValue
        // even when the port is closed.
        if (serial_ == nullptr) Raise(kPortNotOpen);
        if (!serial_->DiscardInput().ok()) Raise(kReceiveFailed);
        return;
      // An InputLen of 0 means a read of Input has no cap; negative values are refused.
      case kInputLen: inputLen_ = NonNegative(value); return;
      case kRThreshold: NonNegative(value); return;
      case kPortOpen:
        // Any nonzero value opens the port, including VT_BOOL true (-1). Zero closes it, and
        // closing an already closed port succeeds because CloseLine then returns true.
        if (Integer(value) != 0) {
          if (serial_ != nullptr) Raise(kPortAlreadyOpen);
          OpenLine();
        } else if (!CloseLine()) {
          // Closed all the same, but what was written did not arrive.
          Raise(kTransmitFailed);
        }
        return;
      case kSettings: SetSettings(value); return;
      case kOutput: Output(value); return;
      case kInput: Raise(kPropertyReadOnly);
      case kInputMode: {
        const std::int32_t mode = Integer(value);
        if (mode != 0 && mode != 1) Raise(kInvalidPropertyValue);
        inputMode_ = mode;
        return;
      }
      default: Raise(kNoSuchProperty);
    }
  }

 private:
  void CheckBufferSize(const VARIANT& value) const {
    // Buffers are sized before the port opens.
    if (serial_ != nullptr) Raise(kNotWhileOpen);
    // Zero and negative sizes are refused; an accepted size is not stored anywhere.
    if (Integer(value) <= 0) Raise(kInvalidPropertyValue);
  }

  static std::int32_t NonNegative(const VARIANT& value) {
    const std::int32_t number = Integer(value);
    if (number < 0) Raise(kInvalidPropertyValue);
    return number;
  }

  // Opens the device that DevicePath gives for port_, using the current settings. On failure the
  // trace records the reason and trace_ is cleared so that a closed control holds no trace. The
  // status picks the error: busy gives kPortInUse, refused settings give kSettingsRefused, and
  // anything else gives kDeviceNotAvailable.
  void OpenLine() {
    // The trace is looked up once per open and kept until the close.
    trace_ = WireTrace::Current();
    const std::string device = SerialDevice::DevicePath(port_);
    PortResult opened;
    serial_ = Port::Open(device, settings_, &opened);
    if (!opened.ok()) {
      if (trace_ != nullptr) trace_->OpenFailed(port_, device, opened.reason);
      trace_ = nullptr;
      switch (opened.status) {
        case PortStatus::kBusy: Raise(kPortInUse);
        case PortStatus::kRefused: Raise(kSettingsRefused);
        default: Raise(kDeviceNotAvailable);
      }
    }
    if (trace_ != nullptr) trace_->Opened(port_, device, FormatLineSettings(settings_));
    if (trace_ != nullptr && !opened.note.empty()) trace_->Note(port_, opened.note);
  }

  // False when the port learnt at its close that the bytes written did
  // not reach the far end.
  bool CloseLine() noexcept {
    if (serial_ == nullptr) return true;
    const PortResult closed = serial_->Close();
    // The port is dropped before any tracing, so the control counts as closed even when the close
    // reported a failure.
    serial_.reset();
    try {
      if (trace_ != nullptr) {
        if (!closed.ok()) trace_->Failed(port_, "delivery", closed.reason);
        if (!closed.note.empty()) trace_->Note(port_, closed.note);
        trace_->Closed(port_);
      }
    } catch (...) {
      // Closing must not fail over a trace line.
    }
    trace_ = nullptr;
    return closed.ok();
  }

  // The text is parsed first, so a bad string changes nothing. On an open port the device must
  // accept the new settings before settings_ is replaced, and a Settings trace line is written
  // only when they differ from the old ones.
  void SetSettings(const VARIANT& value) {
    if (value.vt != VT_BSTR) Raise(kInvalidPropertyValue);
    const std::optional<LineSettings> settings = ParseLineSettings(value.bstrVal);
    if (!settings) {
      // The module's log names only the rate; the trace says which text the
      // line could not take.
      if (trace_ != nullptr) {
        std::string text;
        // Non-ASCII characters become '?', keeping the trace line one byte per character;
        // "9600,n,8,1" passes through unchanged.
        for (char16_t c : value.bstrVal) text += c < 0x80 ? static_cast<char>(c) : '?';
        trace_->Failed(port_, "settings", "cannot use \"" + text + "\" on this line");
      }
      Raise(kInvalidPropertyValue);
    }
    if (serial_ != nullptr) {
      // An open line takes the new settings at once; a refusal leaves the
      // old ones in force.
      const PortResult applied = serial_->Configure(*settings);
      if (!applied.ok()) {
        if (trace_ != nullptr) trace_->Failed(port_, "settings", applied.reason);
        Raise(kInvalidPropertyValue);
      }
      if (trace_ != nullptr && *settings != settings_) {
        trace_->Settings(port_, FormatLineSettings(*settings));
      }
      if (trace_ != nullptr && !applied.note.empty()) trace_->Note(port_, applied.note);
    }
    // Reached only after a good parse and, on an open port, an accepted Configure. A closed port
    // keeps these settings for the next OpenLine.
    settings_ = *settings;
  }

  // The port check comes first, so an unopened control raises kPortNotOpen whatever the value's
  // type.
  void Output(const VARIANT& value) {
    if (serial_ == nullptr) Raise(kPortNotOpen);
    std::vector<std::uint8_t> text;
    const std::vector<std::uint8_t>* bytes = &value.bytes;
    if (value.vt == VT_BSTR) {
      // Text goes out one byte per character.
      text.reserve(value.bstrVal.size());
      // Each UTF-16 unit is cut to its low byte: u'A' (0x41) goes out as 0x41, and U+0141 also
      // goes out as 0x41.
      for (char16_t c : value.bstrVal) text.push_back(static_cast<std::uint8_t>(c));
      bytes = &text;
    } else if (value.vt != (VT_ARRAY | VT_UI1)) {
      Raise(kInvalidPropertyValue);
    }
    // An empty string or array writes and traces nothing, and it is not an error.
    if (bytes->empty()) return;
    // The bytes are traced before the write, so a failed write shows both the Out line and the
    // failure line.
    if (trace_ != nullptr) trace_->Out(port_, bytes->data(), bytes->size());
    const PortResult written = serial_->Write(bytes->data(), bytes->size());
    if (!written.ok()) {
      if (trace_ != nullptr) trace_->Failed(port_, "write", written.reason);
      Raise(kTransmitFailed);
    }
  }

  // Used by both InBufferCount and Input, so each raises kPortNotOpen on a closed port and
  // kReceiveFailed when the count cannot be read.
  std::size_t Waiting() {
    if (serial_ == nullptr) Raise(kPortNotOpen);
    std::size_t count = 0;
    if (!serial_->Waiting(&count).ok()) Raise(kReceiveFailed);
    return count;
  }

  VARIANT Input() {
    std::size_t count = Waiting();
    // InputLen caps a single read: with 10 bytes waiting and InputLen 4, 4 bytes are read, while
    // InputLen 0 takes all 10.
    if (inputLen_ > 0) count = std::min<std::size_t>(count, static_cast<std::size_t>(inputLen_));
    std::vector<std::uint8_t> bytes;
    const PortResult read = serial_->Read(count, &bytes);
    if (!read.ok()) {
      if (trace_ != nullptr) trace_->Failed(port_, "read", read.reason);
      Raise(kReceiveFailed);
    }
    if (trace_ != nullptr && !bytes.empty()) trace_->In(port_, bytes.data(), bytes.size());
    VARIANT answer;
    // InputMode 1 answers a byte array. Mode 0 answers text with one character per byte, so byte
    // 0xE9 becomes U+00E9.
    if (inputMode_ == 1) {
      answer.vt = VT_ARRAY | VT_UI1;
      answer.bytes = std::move(bytes);
    } else {
      answer.vt = VT_BSTR;
      answer.bstrVal.assign(bytes.begin(), bytes.end());
    }
    return answer;
  }

  std::unique_ptr<Port> serial_;  // while the port is open
  WireTrace* trace_ = nullptr;    // the process's trace while the port is open
  // The port number, 1 to 16; it is kept across opens and closes.
  std::int32_t port_ = 1;
  std::int32_t inputLen_ = 0;
  // 0 answers Input as text, 1 as a byte array.
  std::int32_t inputMode_ = 0;
  LineSettings settings_;
};

}  // namespace

// Each call makes a separate, closed control. The caller owns it, and destroying it closes its
// port.
std::unique_ptr<HostedControl> MakeCommControl() { return std::make_unique<CommControl>(); }

}  // namespace vorne
