// Removing what an earlier server left in the machine state folder.
#include "stale_files.h"

#include <string>
#include <system_error>

#include "machine_server.h"
#include "server_log.h"
#include "socketcand_service.h"

namespace machine {

void RemoveStaleFiles(const std::filesystem::path& dir) {
  int removed = 0;
  std::error_code error;
  // dev/ holds only what a server publishes: links and their listings.
  for (const auto& entry : std::filesystem::directory_iterator(dir / "dev", error)) {
    std::error_code ignored;
    if ((entry.is_symlink(ignored) || entry.is_regular_file(ignored)) &&
        std::filesystem::remove(entry.path(), ignored)) {
      ++removed;
    }
  }
  for (const char* name : {kSocketcandAddressFile, kMachineSocketName}) {
    std::error_code ignored;
    removed += std::filesystem::remove(dir / name, ignored) ? 1 : 0;
  }
  if (removed > 0) {
    LogLine("removed " + std::to_string(removed) +
            " stale links and files of a server that did not end in order");
  }
}

}  // namespace machine
