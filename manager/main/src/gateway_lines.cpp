// What the machine's gateways and socketcand settings say, as log lines.
#include "main/gateway_lines.h"

#include <share/machine_publications.h>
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
std::string NetworkLine(const std::string& server, const std::string& host,
                        const std::string& allowed) {
  const auto& strings = XTPResourceManager();
  const std::string who = allowed.empty() ? strings.LoadString(IDS_GATEWAY_ANY_CLIENT) : allowed;
  return FillIn(strings.LoadString(IDS_LOG_NETWORK_OPEN), {server, host, who});
}

// Every server of the machine that listens off loopback, by the addresses
// it published.
std::vector<std::string> NetworkLines(const std::filesystem::path& dir,
                                      const std::vector<name_share::PublishedPort>& ports) {
  std::vector<std::string> lines;
  for (const name_share::PublishedPort& port : ports) {
    const std::string host = name_share::HostOf(port.url);
    if (!port.url.empty() && !name_share::IsLoopbackHost(host)) {
      lines.push_back(NetworkLine("RFC 2217", host, name_share::ReadAllowedClients(dir, "rfc2217")));
      break;
    }
  }
  if (const auto address = name_share::ReadSocketcandAddress(dir)) {
    const std::string host = name_share::HostOf(*address);
    if (!name_share::IsLoopbackHost(host)) {
      lines.push_back(
          NetworkLine("socketcand", host, name_share::ReadAllowedClients(dir, "socketcand")));
    }
  }
  return lines;
}

// The address the machine's bus server really listens on (it may have
// taken a free port), with the buses its settings name.
std::string SocketcandLine(const std::filesystem::path& dir) {
  const std::optional<std::string> address = name_share::ReadSocketcandAddress(dir);
  if (!address) return {};
  std::string buses;
  for (const std::string& name : name_share::ReadSocketcandBusNames(dir)) {
    buses += (buses.empty() ? "" : ", ") + name;
  }
  return FillIn(XTPResourceManager().LoadString(IDS_LOG_SOCKETCAND), {*address, OrNone(buses)});
}

// The buses the machine offers as SLCAN terminals now (dev/buses).
std::string SlcanLine(const std::filesystem::path& dir) {
  const auto buses = name_share::ReadPublishedBuses(dir);
  if (!buses) return {};
  std::string named;
  for (const name_share::PublishedBus& bus : *buses) {
    named += (named.empty() ? "" : ", ") + bus.name + " " + bus.link;
  }
  return FillIn(XTPResourceManager().LoadString(IDS_LOG_SLCAN), {OrNone(named)});
}

// The gateway follows the machine's COM names every second: wait until it
// has published every port just named (the port number may have been taken
// and a free one served); what it published by then.
std::vector<name_share::PublishedPort> WaitForPublishedPorts(const std::filesystem::path& dir,
                                                             const std::vector<int>& ports) {
  const auto giveUp = std::chrono::steady_clock::now() + kPublishWait;
  while (true) {
    auto published = name_share::ReadPublishedPorts(dir);
    if (!published) return {};
    const bool all = std::all_of(ports.begin(), ports.end(), [&](int com) {
      return std::any_of(published->begin(), published->end(),
                         [com](const name_share::PublishedPort& port) { return port.com == com; });
    });
    if (all || std::chrono::steady_clock::now() >= giveUp) return std::move(*published);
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
  if (!name_share::ReadPublishedPorts(dir)) return {};
  const std::vector<name_share::PublishedPort> published = WaitForPublishedPorts(dir, ports);
  std::vector<std::string> lines;
  const auto& strings = XTPResourceManager();
  for (int com : ports) {
    const auto port = std::find_if(published.begin(), published.end(),
                                   [com](const name_share::PublishedPort& p) { return p.com == com; });
    // A port not published in time: its terminal link, no server known.
    const std::string link = port != published.end()
                                 ? port->link
                                 : (dir / "dev" / ("COM" + std::to_string(com))).string();
    const std::string url = port != published.end() ? port->url : std::string();
    lines.push_back(FillIn(strings.LoadString(IDS_LOG_PORT_GATEWAY),
                           {FillIn(strings.LoadString(IDS_COM_FORMAT), {std::to_string(com)}),
                            OrNone(link), OrNone(url)}));
  }
  if (std::string line = SocketcandLine(dir); !line.empty()) {
    lines.push_back(std::move(line));
  }
  if (std::string line = SlcanLine(dir); !line.empty()) {
    lines.push_back(std::move(line));
  }
  for (std::string& line : NetworkLines(dir, published)) {
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace name_main
