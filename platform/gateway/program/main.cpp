// lvgateway: serves every COM port of the machine as a pseudo-terminal
// (dev/COMn in the machine state folder) and an RFC 2217 server, as set in
// gateways.ini there, until SIGINT or SIGTERM. Log lines go to standard
// output. One gateway per machine: a second one ends at once with 1.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "gateway/gateway_service.h"
#include "win32/errors.h"
#include "win32/machine_dir.h"
#include "win32/sync.h"

namespace {

void Log(const std::string& line) {
  std::printf("lvgateway: %s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  HANDLE instance = CreateMutexA(nullptr, FALSE, "Lorvik gateway");
  if (instance == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    std::fprintf(stderr, "lvgateway: a gateway already serves this machine\n");
    return 1;
  }
  gateway::GatewayService::Options options;
  options.state_dir = win32::MachineStateDir();
  options.settings = gateway::LoadGatewaySettings(options.state_dir / gateway::kGatewaySettingsFile);
  options.log = Log;
  gateway::GatewayService service(std::move(options));
  if (!service.Start()) {
    std::fprintf(stderr, "lvgateway: the service could not start\n");
    return 1;
  }
  int signal = 0;
  sigwait(&stop, &signal);
  Log("stopping");
  return 0;
}
