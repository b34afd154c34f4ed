// Whole-file reads and atomic replacement.
#include "atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace win32 {

// A file that opens but holds no bytes gives an empty string, not nullopt; only a failed open or a
// read error (badbit) gives nullopt.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    return std::nullopt;
  }
  return std::move(content).str();
}

bool WriteAll(int fd, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // A zero-byte write counts as failure, so a descriptor that accepts nothing cannot loop
    // forever.
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// The file a path leads to through any symbolic links (the path itself when
// it is none); a link that leads nowhere gives the path it names.
std::filesystem::path FinalTarget(std::filesystem::path path) {
  // Bounds the hops so a cycle of links ends; after the last hop the path reached so far is
  // returned.
  constexpr int kMostLinks = 40;
  for (int i = 0; i < kMostLinks; ++i) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) {
      return path;
    }
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) {
      return path;
    }
    // A relative link target is taken from the link's own folder, as the system resolves it.
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

// Rewrites a hard-linked file in its own inode: the content, then the length.
bool RewriteInPlace(const std::filesystem::path& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // Truncating after the write drops the old tail: a 10-byte file rewritten with 4 bytes keeps
  // only those 4.
  const bool written = WriteAll(fd, content) && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0;
  return ::close(fd) == 0 && written;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, const std::string& content) {
  const std::filesystem::path target = FinalTarget(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && old.st_nlink > 1) {
    return RewriteInPlace(target, content);
  }
  // The temporary sits beside the target, so the rename stays within one filesystem and replaces
  // it in one step.
  std::string temp = target.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    return false;
  }
  const bool written = WriteAll(fd, content);
  if (exists) {
    [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);  // where allowed
  }
  ::fchmod(fd, exists ? (old.st_mode & 07777) : 0644);
  // The temporary is closed before the rename; on any failure it is unlinked and the target is
  // left as it was.
  if (::close(fd) != 0 || !written || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool ReplaceFileDurably(const std::filesystem::path& path, const std::string& content) {
  std::string temp = path.string() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // a new file: no link is followed
  if (fd < 0) {
    return false;
  }
  // fdatasync puts the content on the disk before the rename can expose it.
  const bool written = WriteAll(fd, content) && ::fchmod(fd, 0600) == 0 && ::fdatasync(fd) == 0;
  if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // Syncing the folder puts the rename itself on the disk.
  const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace win32
