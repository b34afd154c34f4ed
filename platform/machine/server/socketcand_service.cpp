// Starting and stopping the machine's socketcand bus server.
#include "socketcand_service.h"

#include "server_log.h"

#include <fstream>
#include <string>
#include <vector>

namespace machine {

// Warnings are logged whether or not the server is enabled. A server that fails to start is logged
// and dropped, and no address file is written for it.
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
  auto server = std::make_unique<socketcand::BusServer>(std::move(settings), std::move(hooks));
  std::string error;
  if (!server->Start(error)) {
    LogLine("socketcand server: " + error);
    return nullptr;
  }
  LogLine(server->Describe());
  const std::filesystem::path file = dir / kSocketcandAddressFile;
  const std::filesystem::path written = dir / (std::string(kSocketcandAddressFile) + ".new");
  // The stream is a temporary, so it is flushed and closed before the rename. Writing to ".new"
  // and renaming replaces the address file in one step, and a reader never sees a half-written
  // line; a failed rename is ignored.
  std::ofstream(written) << server->Settings().address << ":" << server->Port() << "\n";
  std::error_code ignored;
  std::filesystem::rename(written, file, ignored);
  return server;
}

// A null server does nothing. The address file is removed before Stop, so it no longer names a
// port once the server is going away.
void StopSocketcand(std::unique_ptr<socketcand::BusServer> server,
                    const std::filesystem::path& dir) {
  if (server == nullptr) {
    return;
  }
  std::error_code ignored;
  std::filesystem::remove(dir / kSocketcandAddressFile, ignored);
  server->Stop();
}

}  // namespace machine
