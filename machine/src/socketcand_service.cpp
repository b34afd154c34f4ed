// Starting and stopping the machine's socketcand bus server.
#include "socketcand_service.h"

#include "server_log.h"

#include <socketcand/published_address.h>

#include <string>
#include <vector>

namespace machine {

std::unique_ptr<socketcand::BusServer> StartSocketcand(const std::filesystem::path& dir) {
  std::vector<std::string> warnings;
  socketcand::ServerSettings settings =
      socketcand::ReadServerSettings(dir / "gateways.ini", warnings);
  for (const std::string& warning : warnings) {
    LogLine(warning);
  }
  if (!settings.enabled) {
    return nullptr;
  }
  socketcand::BusServer::Hooks hooks;
  hooks.log = LogLine;
  auto server = std::make_unique<socketcand::BusServer>(settings, hooks);
  std::string error;
  // A second try happens only when the first start failed, a fixed port was asked for and the
  // settings allow a free port instead; port 0 lets the system pick one.
  if (!server->Start(error) && settings.port != 0 && settings.freePortIfTaken) {
    LogLine("socketcand server: " + error + "; a free port instead");
    settings.port = 0;
    server = std::make_unique<socketcand::BusServer>(std::move(settings), std::move(hooks));
    // Cleared so the check below sees only the second attempt's error; without a retry, the first
    // failure's text stays and ends the start with null.
    error.clear();
    server->Start(error);
  }
  if (!error.empty()) {
    LogLine("socketcand server: " + error);
    return nullptr;
  }
  LogLine(server->Describe());
  // The published port comes from Port(), not the settings, whose port is 0 after the retry.
  socketcand::PublishAddress(dir, server->Settings().address + ":" +
                                      std::to_string(server->Port()));
  return server;
}

void StopSocketcand(std::unique_ptr<socketcand::BusServer> server,
                    const std::filesystem::path& dir) {
  // Null when the server was off or failed to start: nothing was published, so nothing is
  // withdrawn.
  if (server == nullptr) {
    return;
  }
  // Empty text is published before the stop.
  socketcand::PublishAddress(dir, {});
  server->Stop();
}

}  // namespace machine
