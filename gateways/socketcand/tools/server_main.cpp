// lorvik-socketcand: serves the machine's virtual CAN buses in the socketcand
// protocol until SIGINT or SIGTERM, with the settings of "gateways.ini"
// (section "[socketcand]") in the machine state folder. The machine server
// serves that section's address and port itself, so this program takes the
// address and port it serves from its command line.
#include <arpa/inet.h>

#include <common/command_line.h>
#include <netaccess/client_access.h>
#include <socketcand/bus_server.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] =
    "usage: lorvik-socketcand --port PORT [--address ADDRESS]\n"
    "Serves the machine's virtual CAN buses in the socketcand protocol, with the\n"
    "[socketcand] settings of gateways.ini in the machine state folder (the\n"
    "machine's own server has that section's address and port), until SIGINT\n"
    "or SIGTERM.\n"
    "  --port PORT        the TCP port to listen on (0: any free port)\n"
    "  --address ADDRESS  the IPv4 address to listen on (default 127.0.0.1)\n"
    "  --help             show this help\n"
    "  --version          show the version\n";

bool IsIpv4(const std::string& text) {
  in_addr address{};
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  int port = -1;
  std::string address = "127.0.0.1";
  const std::vector<lorvik::CommandOption> options{
      {"port", true, lorvik::NumberInto(port, 0, 65535)},
      {"address", true, [&address](const std::string& value) {
         address = value;
         return IsIpv4(value);
       }}};
  if (const auto status =
          lorvik::ReadCommandLine(argc, argv, "lorvik-socketcand", kUsage, options)) {
    return *status;
  }
  if (port < 0) {
    std::fprintf(stderr, "lorvik-socketcand: --port is needed (the machine serves the port of "
                         "gateways.ini itself)\n%s", kUsage);
    return 2;
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before any thread starts

  std::vector<std::string> warnings;
  socketcand::ServerSettings settings =
      socketcand::ReadServerSettings(socketcand::GatewaySettingsFile(), warnings);
  // The section's address is the machine's server's: its warning is not
  // this server's, which gets its own.
  const auto machines = netaccess::NetworkWarning("the socketcand server", settings.address,
                                                  settings.allowed);
  std::erase(warnings, machines);
  settings.port = static_cast<std::uint16_t>(port);
  settings.address = address;
  if (!netaccess::IsLoopbackAddress(address)) {
    warnings.push_back(netaccess::NetworkWarning("the socketcand server", address, settings.allowed));
  }
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "%s\n", warning.c_str());
  }
  socketcand::BusServer::Hooks hooks;
  hooks.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  socketcand::BusServer server(std::move(settings), std::move(hooks));
  std::string error;
  if (!server.Start(error)) {
    std::fprintf(stderr, "socketcand server: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", server.Describe().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  const auto& counters = server.Counters();
  std::printf("socketcand server stopped: %llu connections, %llu frames in, %llu out, "
              "%llu dropped, %llu malformed messages\n",
              static_cast<unsigned long long>(counters.connections.load()),
              static_cast<unsigned long long>(counters.framesIn.load()),
              static_cast<unsigned long long>(counters.framesOut.load()),
              static_cast<unsigned long long>(counters.framesDropped.load()),
              static_cast<unsigned long long>(counters.malformed.load()));
  return 0;
}
