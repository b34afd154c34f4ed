// What the machine's gateways and socketcand settings say, as log lines.
#include "main/gateway_lines.h"

#include <serial/gateway_settings.h>
#include <serial/served_port.h>
#include <slcan/published_buses.h>
#include <socketcand/published_address.h>
#include <socketcand/server_settings.h>
#include <win32/machine_dir.h>

#include <res/resource_ids.h>
#include <res/resource_manager.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <thread>

namespace name_main {
namespace {

using namespace name_res;

// Longer than the gateway's one-second look at the COM names.
constexpr auto kPublishWait = std::chrono::milliseconds(2500);

// `format` with each "%s" (then "%d") filled in order by `args`; a format
// from a language file is text, never given to printf.
std::string FillIn(std::string format, std::initializer_list<std::string> args) {
  size_t from = 0;
  for (const std::string& arg : args) {
    size_t at = format.find("%s", from);
    if (at == std::string::npos) at = format.find("%d", from);
    if (at == std::string::npos) break;
    format.replace(at, 2, arg);
    from = at + arg.size();
  }
  return format;
}

std::string OrNone(const std::string& text) {
  return text.empty() ? XTPResourceManager().LoadString(IDS_GATEWAY_NONE) : text;
}

// A server listening off loopback: who may connect.
std::string NetworkLine(const std::string& server, const std::string& address,
                        const netaccess::AllowList& allowed) {
  const auto& strings = XTPResourceManager();
  std::string who = allowed.text;
  if (allowed.everyone) who = strings.LoadString(IDS_GATEWAY_ANY_CLIENT);
  if (!allowed.everyone && allowed.ranges.empty()) who = strings.LoadString(IDS_GATEWAY_NONE);
  return FillIn(strings.LoadString(IDS_LOG_NETWORK_OPEN), {server, address, who});
}

// Every server of the machine that is open to the network.
std::vector<std::string> NetworkLines(const std::filesystem::path& settingsFile) {
  std::vector<std::string> lines;
  const serial::Rfc2217Settings rfc2217 = serial::LoadGatewaySettings(settingsFile).rfc2217;
  if (rfc2217.enabled && !netaccess::IsLoopbackAddress(rfc2217.address)) {
    lines.push_back(NetworkLine("RFC 2217", rfc2217.address, rfc2217.allowed));
  }
  std::vector<std::string> warnings;
  const socketcand::ServerSettings bus = socketcand::ReadServerSettings(settingsFile, warnings);
  if (bus.enabled && !netaccess::IsLoopbackAddress(bus.address)) {
    lines.push_back(NetworkLine("socketcand", bus.address, bus.allowed));
  }
  return lines;
}

// The address the machine's bus server really listens on (it may have
// taken a free port), with the buses its settings name.
std::string SocketcandLine(const std::filesystem::path& dir) {
  const std::optional<std::string> address = socketcand::ReadPublishedAddress(dir);
  if (!address) return {};
  std::vector<std::string> warnings;
  const socketcand::ServerSettings settings =
      socketcand::ReadServerSettings(dir / serial::kGatewaySettingsFile, warnings);
  std::string buses;
  for (const socketcand::ServedBus& bus : settings.buses) {
    buses += (buses.empty() ? "" : ", ") + bus.name;
  }
  return FillIn(XTPResourceManager().LoadString(IDS_LOG_SOCKETCAND), {*address, OrNone(buses)});
}

// The buses the machine offers as SLCAN terminals now (dev/buses).
std::string SlcanLine(const std::filesystem::path& dir) {
  const auto links = slcan::ReadPublishedBuses(dir);
  if (!links) return {};
  std::string named;
  for (const slcan::BusLink& link : *links) {
    named += (named.empty() ? "" : ", ") + link.name + " " + link.link;
  }
  return FillIn(XTPResourceManager().LoadString(IDS_LOG_SLCAN), {OrNone(named)});
}

// The gateway follows the machine's COM names every second: until it has
// published a port just named, the port's line would only guess from the
// settings (wrong when the port number was taken and a free one served).
void WaitForPublishedPorts(const std::filesystem::path& dir, const std::vector<int>& ports) {
  const auto giveUp = std::chrono::steady_clock::now() + kPublishWait;
  while (std::chrono::steady_clock::now() < giveUp) {
    const auto published = serial::ReadPublishedPorts(dir);
    if (!published) return;
    const bool all = std::all_of(ports.begin(), ports.end(), [&](int com) {
      return std::any_of(published->begin(), published->end(),
                         [com](const serial::PortInfo& port) { return port.com == com; });
    });
    if (all) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::optional<std::string> MachineFolderLine() {
  const auto problem = win32::FindMachineFolderProblem();
  if (!problem) return std::nullopt;
  const auto& strings = XTPResourceManager();
  const std::string why = problem->kind == win32::MachineFolderProblem::Kind::kDiskFull
                              ? strings.LoadString(IDS_DISK_FULL)
                              : problem->reason;
  return FillIn(strings.LoadString(IDS_LOG_MACHINE_FOLDER), {problem->dir.string(), why});
}

std::vector<std::string> GatewayLines(const std::vector<int>& ports) {
  std::filesystem::path dir;
  try {
    dir = win32::MachineStateDir();
  } catch (const std::filesystem::filesystem_error&) {
    return {};
  }
  // Without dev/ports no gateway runs: the machine is private to this process.
  if (!serial::ReadPublishedPorts(dir)) return {};
  WaitForPublishedPorts(dir, ports);
  std::vector<std::string> lines;
  const auto& strings = XTPResourceManager();
  for (int com : ports) {
    const auto served = serial::ServedPort(dir, com);
    if (!served) continue;
    lines.push_back(FillIn(strings.LoadString(IDS_LOG_PORT_GATEWAY),
                           {FillIn(strings.LoadString(IDS_COM_FORMAT), {std::to_string(com)}),
                            OrNone(served->link), OrNone(served->url)}));
  }
  if (std::string line = SocketcandLine(dir); !line.empty()) {
    lines.push_back(std::move(line));
  }
  if (std::string line = SlcanLine(dir); !line.empty()) {
    lines.push_back(std::move(line));
  }
  for (std::string& line : NetworkLines(dir / serial::kGatewaySettingsFile)) {
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace name_main
