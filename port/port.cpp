#include "port/port.h"

#include "os/serial_device.h"
#include "port/net_port.h"
#include "port/port_name.h"

namespace vorne {

namespace {

// A serial device of the system, as it is.
class DevicePort final : public Port {
 public:
  PortResult Open(const std::string& path, const LineSettings& settings) {
    return device_.Open(path, settings);
  }
  PortResult Configure(const LineSettings& settings) override {
    return device_.Configure(settings);
  }
  PortResult Write(const std::uint8_t* bytes, std::size_t count) override {
    return device_.Write(bytes, count);
  }
  PortResult Waiting(std::size_t* count) override { return device_.Waiting(count); }
  PortResult Read(std::size_t max, std::vector<std::uint8_t>* out) override {
    return device_.Read(max, out);
  }
  PortResult DiscardInput() override { return device_.DiscardInput(); }
  PortResult Close() override { return device_.Close(); }

 private:
  SerialDevice device_;
};

template <typename Kind, typename Where>
std::unique_ptr<Port> Opened(const Where& where, const LineSettings& settings, PortResult* result) {
  auto port = std::make_unique<Kind>();
  *result = port->Open(where, settings);
  // On failure the half-built port is destroyed here, and `result` already holds the reason for
  // the caller.
  if (!result->ok()) return nullptr;
  return port;
}

}  // namespace

std::unique_ptr<Port> Port::Open(const std::string& path, const LineSettings& settings,
                                 PortResult* result) {
  if (!IsNetPath(path)) return Opened<DevicePort>(path, settings, result);
  std::string error;
  const std::optional<NetAddress> address = ParseNetAddress(path, &error);
  // A malformed network name is reported as kNoDevice and never reaches a serial device.
  if (!address) {
    *result = {PortStatus::kNoDevice, "bad port name: " + error};
    return nullptr;
  }
  return Opened<NetPort>(*address, settings, result);
}

}  // namespace vorne
