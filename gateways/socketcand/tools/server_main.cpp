// lorvik-socketcand: serves the machine's virtual CAN buses in the socketcand
// protocol until SIGINT or SIGTERM, with the settings of "gateways.ini"
// (section "[socketcand]") in the machine state folder.
#include <common/command_line.h>
#include <socketcand/bus_server.h>

#include <csignal>
#include <cstdio>

namespace {

constexpr char kUsage[] =
    "usage: lorvik-socketcand\n"
    "Serves the machine's virtual CAN buses in the socketcand protocol, with the\n"
    "[socketcand] settings of gateways.ini in the machine state folder, until\n"
    "SIGINT or SIGTERM.\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = lorvik::ReadCommandLine(argc, argv, "lorvik-socketcand", kUsage)) {
    return *status;
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before any thread starts

  std::vector<std::string> warnings;
  socketcand::ServerSettings settings =
      socketcand::ReadServerSettings(socketcand::GatewaySettingsFile(), warnings);
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "%s\n", warning.c_str());
  }
  if (!settings.enabled) {
    std::printf("socketcand server disabled (Enabled=0)\n");
    return 0;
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
