// Reading and appending a hive's journal.
#include "registry_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "atomic_file.h"

namespace win32 {

namespace {

constexpr std::string_view kHeader = "; lorvik registry journal ";

// Reads up to `size` bytes at `offset`; fewer at the end of the file.
std::string ReadAt(int fd, off_t offset, std::size_t size) {
  // Each pread starts at the caller's offset and leaves the descriptor's own position alone; the
  // loop retries on EINTR and stops at the end of the file or on any other error, so the string is
  // cut to what was read.
  std::string text(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, text.data() + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return text;
}

off_t FileSize(int fd) {
  struct stat info {};
  // A failed fstat counts as an empty file: ReadNew then reads nothing, and Append skips its
  // cut-back check.
  return ::fstat(fd, &info) == 0 ? info.st_size : 0;
}

}  // namespace

bool RegistryJournal::Create(const std::filesystem::path& path, unsigned long long generation) {
  return ReplaceFileDurably(path, std::string(kHeader) + std::to_string(generation) + "\n");
}

bool RegistryJournal::Open(const std::filesystem::path& path) {
  Close();
  // O_NOFOLLOW makes the open fail when the last part of `path` is a symbolic link; O_APPEND sends
  // every write to the file's current end.
  fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  // Anything but a regular file, such as a directory or a FIFO, is refused and closed again.
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    Close();
    return false;
  }
  // Kept for IsAt, which compares them with what the path names now.
  inode_ = info.st_ino;
  device_ = info.st_dev;
  // Only this much of the file is looked at; a first line without a newline inside it leaves the
  // generation empty and the offset at 0.
  constexpr std::size_t kLongestHeader = 64;
  const std::string start = ReadAt(fd_, 0, kLongestHeader);
  const std::size_t end = start.find('\n');
  unsigned long long generation = 0;
  char extra = 0;
  // With "%llu%c", sscanf returns 1 only when nothing follows the number on the line: "7" parses,
  // while "7x" returns 2 and is refused.
  if (end != std::string::npos && start.starts_with(kHeader) &&
      std::sscanf(start.substr(kHeader.size(), end - kHeader.size()).c_str(), "%llu%c",
                  &generation, &extra) == 1) {
    generation_ = generation;
  }
  // The offset skips the header only when it parsed, so an unparsed first line is handed to
  // ReadNew as a change. A header with its newline at index 27 gives an offset of 28.
  offset_ = end == std::string::npos || !generation_ ? 0 : static_cast<off_t>(end + 1);
  return true;
}

off_t RegistryJournal::size() const { return fd_ < 0 ? 0 : FileSize(fd_); }

std::timespec RegistryJournal::modified() const {
  struct stat info {};
  return fd_ >= 0 && ::fstat(fd_, &info) == 0 ? info.st_mtim : std::timespec{};
}

void RegistryJournal::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  // Also clears unsynced_, so a later Sync does not wait for appends made before the Close.
  fd_ = -1;
  unsynced_ = false;
  generation_.reset();
  offset_ = 0;
}

bool RegistryJournal::IsAt(const std::filesystem::path& path) const {
  struct stat info {};
  // lstat looks at the link itself, so a symbolic link put in place of the journal never matches
  // the open inode.
  if (::lstat(path.c_str(), &info) != 0) {
    return fd_ < 0;
  }
  // While the file is open its inode cannot be reused by another file.
  return fd_ >= 0 && info.st_ino == inode_ && info.st_dev == device_;
}

void RegistryJournal::ReadNew(const std::function<void(std::string_view line)>& line) {
  if (fd_ < 0) {
    return;
  }
  // Sized through the open descriptor, so a file newly put at the path is not seen here; IsAt
  // notices that case.
  const off_t size = FileSize(fd_);
  if (size <= offset_) {
    return;
  }
  const std::string text = ReadAt(fd_, offset_, static_cast<std::size_t>(size - offset_));
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       end = text.find('\n', start)) {
    line(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  // The offset moves only past the last newline. From "a\nb", only "a" is handed on and the offset
  // grows by 2; the torn "b" is read again on the next call.
  offset_ += static_cast<off_t>(start);
}

bool RegistryJournal::Append(std::string_view record) {
  if (fd_ < 0) {
    return false;
  }
  // Bytes past the offset can only be a torn line, given the precondition that every line has been
  // read; if the cut fails, the record is not written.
  if (FileSize(fd_) > offset_ && ::ftruncate(fd_, offset_) != 0) {
    return false;
  }
  if (!WriteAll(fd_, record)) {
    // Saved because the ftruncate below may overwrite errno.
    const int error = errno;
    // Leave no partial line for a reader to take.
    [[maybe_unused]] const int cut = ::ftruncate(fd_, offset_);
    errno = error;
    return false;
  }
  // The offset takes in this process's own record, so ReadNew never hands it back.
  offset_ += static_cast<off_t>(record.size());
  unsynced_ = true;
  return true;
}

bool RegistryJournal::Sync() {
  if (fd_ < 0 || !unsynced_) {
    return true;
  }
  // On failure unsynced_ stays true, so the next Sync tries again.
  unsynced_ = ::fdatasync(fd_) != 0;
  return !unsynced_;
}

}  // namespace win32
