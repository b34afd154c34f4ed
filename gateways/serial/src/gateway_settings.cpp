// Reading [serial] and [rfc2217] of gateways.ini through the profile calls.
#include "serial/gateway_settings.h"

#include <arpa/inet.h>

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "win32/profile.h"

#include <common/parse_number.h>

namespace serial {
namespace {

constexpr char kSection[] = "rfc2217";
constexpr int kMaxTcpPort = 65535;

// The value is copied into a 256-byte buffer, so a longer value comes back cut short by the
// profile call.
std::string Read(const std::string& file, const char* key, const char* fallback,
                 const char* section = kSection) {
  char value[256];
  GetPrivateProfileStringA(section, key, fallback, value, sizeof value, file.c_str());
  return value;
}

void ReadClosingWait(const std::string& file, GatewaySettings& settings) {
  // ClosingWaitSeconds is read from [serial], not [rfc2217]. On a value outside
  // 0..kMostClosingWaitSeconds, settings.closing_wait is left as it was and only a warning is
  // added.
  const std::string text = Read(file, "ClosingWaitSeconds", "30", "serial");
  if (const auto seconds =
          lorvik::ParseNumber(std::string_view(text), 0, GatewaySettings::kMostClosingWaitSeconds)) {
    settings.closing_wait = std::chrono::seconds(*seconds);
  } else {
    settings.warnings.push_back("gateways.ini [serial] ClosingWaitSeconds " + text +
                                ": not 0.." + std::to_string(GatewaySettings::kMostClosingWaitSeconds) +
                                " seconds, 30 used");
  }
}

// A whole decimal number in 0..kMaxTcpPort, else nothing.
std::optional<int> PortNumber(const std::string& text) {
  return lorvik::ParseNumber(std::string_view(text), 0, kMaxTcpPort);
}

// Only literal IPv4 or IPv6 text passes, never a host name. Sixteen bytes hold either address
// form.
bool NumericAddress(const std::string& text) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, text.c_str(), bytes) == 1 || inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// The COMn keys of the section.
void ReadPortKeys(const std::string& file, GatewaySettings& settings) {
  // With a null key, the profile call fills the buffer with every key name of the section, each
  // ending in NUL. The loop steps by strlen+1 and stops at an empty name or at the returned
  // length.
  char keys[8192];
  const DWORD length = GetPrivateProfileStringA(kSection, nullptr, "", keys, sizeof keys,
                                                file.c_str());
  for (const char* key = keys; key < keys + length && *key != '\0'; key += std::strlen(key) + 1) {
    const std::string name = key;
    // The key must be "COM" in any case plus at least one character. For example, "com7=22100"
    // maps COM7 to 22100. "COM0" or a non-numeric value only adds a warning.
    if (name.size() < 4 || strncasecmp(name.c_str(), "COM", 3) != 0) {
      continue;
    }
    const std::optional<int> com = PortNumber(name.substr(3));
    const std::optional<int> port = PortNumber(Read(file, key, ""));
    if (com && *com >= 1 && port) {
      // A stored 0 is read by PortFor as "no server for this port".
      settings.rfc2217.ports[*com] = *port;
    } else {
      settings.warnings.push_back("gateways.ini [rfc2217] " + name + ": not a COM port and TCP port");
    }
  }
}

}  // namespace

// An explicit COMn entry wins over PortBase. A PortBase of 0 yields 0, which OpenListener opens as
// any free port. Otherwise base 22000 gives COM5 port 22005, and COM43536 or above exceeds 65535
// and gets no server.
std::optional<int> Rfc2217Settings::PortFor(int com) const {
  if (!enabled) {
    return std::nullopt;
  }
  if (auto it = ports.find(com); it != ports.end()) {
    return it->second == 0 ? std::nullopt : std::optional<int>(it->second);
  }
  if (port_base == 0) {
    return 0;
  }
  const int port = port_base + com;
  return port <= kMaxTcpPort ? std::optional<int>(port) : std::nullopt;
}

GatewaySettings LoadGatewaySettings(const std::filesystem::path& path) {
  GatewaySettings settings;
  const std::string file = path.string();
  ReadClosingWait(file, settings);
  Rfc2217Settings& rfc2217 = settings.rfc2217;
  // Any value other than "0" counts as on, so "no" still enables the option.
  rfc2217.enabled = Read(file, "Enabled", "1") != "0";
  rfc2217.free_port_if_taken = Read(file, "FreePortIfTaken", "1") != "0";
  // The struct's default address is the fallback, and it is also what stays when the read address
  // is rejected.
  const std::string address = Read(file, "Address", rfc2217.address.c_str());
  if (NumericAddress(address)) {
    rfc2217.address = address;
  } else {
    settings.warnings.push_back("gateways.ini [rfc2217] address " + address +
                                ": not a numeric address, 127.0.0.1 used");
  }
  const std::string base = Read(file, "PortBase", "22000");
  if (const std::optional<int> port = PortNumber(base)) {
    rfc2217.port_base = *port;
  } else {
    settings.warnings.push_back("gateways.ini [rfc2217] PortBase " + base +
                                ": not a TCP port, 22000 used");
  }
  ReadPortKeys(file, settings);
  bool valid = true;
  rfc2217.allowed = netaccess::ReadAllowList(Read(file, "AllowedClients", ""), &valid);
  if (!valid) {
    settings.warnings.push_back("gateways.ini [rfc2217] AllowedClients " + rfc2217.allowed.text +
                                ": not a list of addresses, no remote client admitted");
  }
  // A server address that is not loopback always adds a network warning naming the allow list.
  if (rfc2217.enabled && !netaccess::IsLoopbackAddress(rfc2217.address)) {
    settings.warnings.push_back(
        netaccess::NetworkWarning("every RFC 2217 server", rfc2217.address, rfc2217.allowed));
  }
  return settings;
}

}  // namespace serial
