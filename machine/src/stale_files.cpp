// Removing what an earlier server left in the machine state folder. Every
// step goes through descriptors opened without following links, so a link
// planted at dev/ (or in place of the folder after the check) never makes
// the server remove files elsewhere.
#include "stale_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "machine_server.h"
#include "server_log.h"
#include "socketcand_service.h"

namespace machine {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Removes the links and plain files of the folder `dev_fd` (which it takes).
int ClearPublished(int dev_fd) {
  DIR* listing = ::fdopendir(dev_fd);
  if (listing == nullptr) {
    ::close(dev_fd);
    return 0;
  }
  int removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    struct stat info{};
    if (::fstatat(dev_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISLNK(info.st_mode) || S_ISREG(info.st_mode)) &&
        ::unlinkat(dev_fd, entry->d_name, 0) == 0) {
      ++removed;
    }
  }
  ::closedir(listing);
  return removed;
}

}  // namespace

void RemoveStaleFiles(const std::filesystem::path& dir) {
  const int dir_fd = ::open(dir.c_str(), kFolderFlags);
  if (dir_fd < 0) {
    LogLine("cannot open the machine folder to remove stale files: " + dir.string());
    return;
  }
  int removed = 0;
  // dev/ holds only what a server publishes: links and their listings.
  const int dev_fd = ::openat(dir_fd, "dev", kFolderFlags);
  if (dev_fd >= 0) {
    removed += ClearPublished(dev_fd);
  } else if (errno != ENOENT) {
    LogLine("dev/ of the machine folder is not a folder of its own: nothing removed in it");
  }
  for (const char* name : {kSocketcandAddressFile, kMachineSocketName}) {
    removed += ::unlinkat(dir_fd, name, 0) == 0 ? 1 : 0;
  }
  ::close(dir_fd);
  if (removed > 0) {
    LogLine("removed " + std::to_string(removed) +
            " stale links and files of a server that did not end in order");
  }
}

}  // namespace machine
