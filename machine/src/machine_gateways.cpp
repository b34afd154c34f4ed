// Starting and ending the gateway service with the machine server.
#include "machine_gateways.h"

#include <string>

#include "serial/gateway_service.h"
#include "server_log.h"

namespace machine {
namespace {

// Prefixes each line the gateway service reports with "gateway: ", so its messages stand apart in
// the server log.
void Log(const std::string& line) {
  LogLine("gateway: " + line);
}

}  // namespace

MachineGateways::MachineGateways(const std::filesystem::path& dir) {
  serial::GatewayService::Options options;
  options.state_dir = dir;
  options.settings = serial::LoadGatewaySettings(dir / serial::kGatewaySettingsFile);
  options.log = Log;
  service_ = std::make_unique<serial::GatewayService>(std::move(options));
  // A failed start leaves service_ empty, so Sessions returns 0 and the machine runs on without
  // gateways.
  if (!service_->Start()) {
    Log("could not start; the machine runs without terminals and RFC 2217 servers");
    service_.reset();
  }
}

MachineGateways::~MachineGateways() = default;

// Without a running service this is 0, so gateways never keep an idle server alive.
int MachineGateways::Sessions() const { return service_ ? service_->Sessions() : 0; }

}  // namespace machine
