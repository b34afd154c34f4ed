// One port's gateway, as published or as the settings give it.
#include "serial/served_port.h"

#include <string>

#include "serial/gateway_settings.h"

namespace serial {

// Only a missing dev/ports gives nullopt. A listed port is returned as published. Otherwise the
// link and URL are predicted from the settings, and a PortFor of 0 (any free port) leaves the URL
// empty.
std::optional<PortInfo> ServedPort(const std::filesystem::path& state_dir, int com) {
  const std::optional<std::vector<PortInfo>> published = ReadPublishedPorts(state_dir);
  if (!published) {
    return std::nullopt;
  }
  for (const PortInfo& port : *published) {
    if (port.com == com) {
      return port;
    }
  }
  PortInfo port{com, (state_dir / "dev" / ("COM" + std::to_string(com))).string(), {}};
  const GatewaySettings settings = LoadGatewaySettings(state_dir / kGatewaySettingsFile);
  if (const std::optional<int> tcp = settings.rfc2217.PortFor(com); tcp && *tcp != 0) {
    port.url = Rfc2217Url(settings.rfc2217.address, *tcp);
  }
  return port;
}

}  // namespace serial
