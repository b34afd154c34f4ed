// Loading a hive from its files, appending its changes and compacting it.
#include "registry_hive.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "atomic_file.h"
#include "hive_lock.h"
#include "registry_format.h"
#include "win32/errors.h"
#include "win32/machine_dir.h"
#include "win32/registry_log.h"

namespace win32 {

namespace {

// A journal shorter than this is never compacted away.
constexpr off_t kJournalFloor = 256 * 1024;

void LogToStandardError(const std::string& line) { std::cerr << "registry: " << line << '\n'; }

std::atomic<RegistryLog> the_log{LogToStandardError};

std::optional<std::filesystem::path> StateDir() {
  try {
    return MachineStateDir();
  } catch (const std::filesystem::filesystem_error&) {
    return std::nullopt;
  }
}

// A hive file's content, read without following a symbolic link.
struct HiveFile {
  bool missing = false;   // nothing at the path
  bool readable = false;  // a regular file that could be read
  std::string text;
};

HiveFile ReadHiveFile(const std::filesystem::path& path) {
  HiveFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    file.missing = errno == ENOENT;
    return file;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
      file.text.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    }
    file.readable = n == 0;
  }
  ::close(fd);
  return file;
}

bool Before(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

std::string TimeSuffix() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

}  // namespace

void SetRegistryLog(RegistryLog log) { the_log.store(log != nullptr ? log : LogToStandardError); }

std::optional<RegistryHive::Stamp> RegistryHive::ReadStamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool RegistryHive::SameStamp(const std::optional<Stamp>& a, const std::optional<Stamp>& b) {
  if (!a || !b) {
    return !a && !b;
  }
  return a->device == b->device && a->inode == b->inode && a->size == b->size &&
         a->modified.tv_sec == b->modified.tv_sec && a->modified.tv_nsec == b->modified.tv_nsec;
}

void RegistryHive::SetDir(const std::filesystem::path& dir) {
  dir_ = dir;
  hive_path_ = dir / file_name_;
  journal_path_ = dir / (file_name_ + ".journal");
  lock_path_ = dir / (file_name_ + ".lock");
}

std::filesystem::path RegistryHive::LockPath(const std::filesystem::path& dir) const {
  return dir.native() == dir_.native() ? lock_path_ : dir / (file_name_ + ".lock");
}

// A compaction replaces the journal as well as the hive file, and the open
// journal's inode cannot be taken by another file, so an unchanged hive
// stamp and journal mean no other process compacted.
bool RegistryHive::IsCurrent(const std::filesystem::path& dir) const {
  return loaded_ && dir.native() == dir_.native() && SameStamp(stamp_, ReadStamp(HivePath())) &&
         journal_.IsAt(JournalPath());
}

bool RegistryHive::Unchanged() const {
  return loaded_ && seen_ && counter_.Read() == seen_;
}

// `lock_fd`: the held lock file, or -1 when it could not be locked (then
// the counter is not trusted and each access looks at the files).
void RegistryHive::CatchUp(const std::filesystem::path& dir, int lock_fd) {
  if (lock_fd >= 0 && (!loaded_ || dir.native() != dir_.native() || !counter_.Read())) {
    counter_.Map(LockPath(dir));
  }
  if (IsCurrent(dir)) {
    const JournalRead read = ReplayJournal();
    if (lock_fd >= 0) {
      KeepDamagedJournal(read);
    }
  } else if (lock_fd >= 0 && JournalReplacedUnderUs(dir)) {
    // The tree holds every change of the journal that went: written anew.
    ReplayJournal();
    journal_.Close();
    the_log.load()(JournalPath().string() +
                   " was replaced or removed by someone else; the hive was written anew with "
                   "every change");
    if (!ReadStamp(JournalPath()) ||
        MoveAside(JournalPath(), "it took the place of the journal in use")) {
      Compact();
    }
  } else {
    Load(dir, lock_fd >= 0);
  }
  // Under the lock only this process changes the files.
  seen_ = lock_fd >= 0 ? counter_.Read() : std::nullopt;
}

// Another process that compacts replaces the hive file too, and one that
// starts a journal does so only when the open one is left over: our own
// current journal gone from its path, with the same hive file, was
// replaced by hand.
bool RegistryHive::JournalReplacedUnderUs(const std::filesystem::path& dir) const {
  return loaded_ && dir.native() == dir_.native() && SameStamp(stamp_, ReadStamp(HivePath())) &&
         journal_.is_open() && journal_.generation() == generation_;
}

// A journal of another generation is left over from a cut compaction: the
// hive file holds its changes already. One whose header does not parse is
// replayed, unless it is older than the hive file (left over, too).
RegistryHive::JournalRead RegistryHive::ReplayJournal() {
  JournalRead read;
  if (!journal_.is_open()) {
    return read;
  }
  read.header_damaged = !journal_.generation() && journal_.size() > 0;
  if (journal_.generation() != generation_ &&
      !(read.header_damaged && (!stamp_ || !Before(journal_.modified(), stamp_->modified)))) {
    return read;
  }
  journal_.ReadNew([&](std::string_view line) {
    if (const auto change = ParseChange(line)) {
      ReplayChange(root_, *change);
      ++read.replayed;
      ++version_;
    } else {
      ++read.unreadable;
    }
  });
  return read;
}

void RegistryHive::Load(const std::filesystem::path& dir, bool locked) {
  SetDir(dir);
  const HiveFile file = ReadHiveFile(HivePath());
  stamp_ = ReadStamp(HivePath());
  std::size_t unreadable_lines = 0;
  RegistryKey fresh = ParseHive(file.text, &unreadable_lines);
  generation_ = HiveGeneration(file.text);
  GraftVolatileKeys(root_, fresh);
  root_ = std::move(fresh);
  ++version_;
  loaded_ = true;
  journal_.Open(JournalPath());
  const JournalRead read = ReplayJournal();
  if (!locked) {
    return;
  }
  KeepDamagedJournal(read);
  if (file.missing || (file.readable && unreadable_lines == 0)) {
    return;
  }
  if (MoveAside(HivePath(), file.readable
                                ? std::to_string(unreadable_lines) + " of its lines do not parse"
                                : "it is not a file that can be read")) {
    Compact();
  }
}

// Keeps a journal with lines that do not parse beside the hive, which then
// holds every change that could be read.
void RegistryHive::KeepDamagedJournal(const JournalRead& read) {
  if (read.unreadable == 0) {
    return;
  }
  journal_.Close();
  if (MoveAside(JournalPath(), std::to_string(read.unreadable) + " of its lines do not parse" +
                                   (read.header_damaged ? ", its header among them" : "") + "; " +
                                   std::to_string(read.replayed) + " changes were read from it")) {
    Compact();
  }
}

// Moves a file that does not parse aside, with a log line naming both;
// false when it stays (a compaction would then replace it).
bool RegistryHive::MoveAside(const std::filesystem::path& path, const std::string& why) {
  std::filesystem::path aside;
  for (int attempt = 0; attempt < 100; ++attempt) {
    aside = path.string() + ".unreadable-" + TimeSuffix() +
            (attempt == 0 ? "" : "-" + std::to_string(attempt));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      the_log.load()(path.string() + " could not be read (" + why + "); it was kept as " +
                     aside.string());
      return true;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  the_log.load()(path.string() + " could not be read (" + why + ") nor moved aside");
  return false;
}

// The journal exists and continues the hive file, ready for appends.
bool RegistryHive::JournalReady() {
  if (!stamp_) {
    return Compact();  // the first hive file, with its journal
  }
  if (journal_.is_open() && journal_.generation() == generation_) {
    return true;
  }
  const bool created = RegistryJournal::Create(JournalPath(), generation_);
  counter_.Raise();
  return created && journal_.Open(JournalPath()) && journal_.generation() == generation_;
}

bool RegistryHive::Compact() {
  const unsigned long long next = generation_ + 1;
  if (!ReplaceFileDurably(HivePath(), FormatHive(root_, next))) {
    return false;
  }
  generation_ = next;
  stamp_ = ReadStamp(HivePath());
  const bool created = RegistryJournal::Create(JournalPath(), next);
  counter_.Raise();
  return created && journal_.Open(JournalPath());
}

RegistryKey& RegistryHive::Refresh() {
  if (Unchanged()) {
    return root_;
  }
  const auto dir = StateDir();
  if (!dir) {
    return root_;
  }
  const HiveLock lock(lock_file_, LockPath(*dir));
  CatchUp(*dir, lock.fd());
  return root_;
}

ChangeResult RegistryHive::Apply(const RegistryChange& change) {
  const auto dir = StateDir();
  if (!dir) {
    return {ERROR_ACCESS_DENIED};
  }
  const HiveLock lock(lock_file_, LockPath(*dir));
  if (!lock.held()) {
    return {ERROR_ACCESS_DENIED};
  }
  CatchUp(*dir, lock.fd());
  if (journal_.Shrunk()) {
    // Cut by someone else: what it held is in the tree, written anew.
    the_log.load()(JournalPath().string() + " was cut short by someone else (" +
                   std::to_string(journal_.size()) + " of " + std::to_string(journal_.offset()) +
                   " bytes left); the hive was written anew with every change");
    Compact();
  }
  ChangeResult result = ApplyChange(root_, change);
  ++version_;
  if (result.status != ERROR_SUCCESS || !result.durable) {
    return result;
  }
  if (!JournalReady() || !journal_.Append(FormatChange(change))) {
    loaded_ = false;
    return {WriteFailed("the change was not taken")};
  }
  counter_.Raise();
  if (journal_.offset() > std::max(kJournalFloor, stamp_ ? stamp_->size : 0)) {
    Compact();  // the journal holds the change whether or not this succeeds
  }
  seen_ = counter_.Read();
  return result;
}

LONG RegistryHive::Flush() {
  return journal_.Sync() ? ERROR_SUCCESS : WriteFailed("changes may not have reached the disk");
}

// The status of a write of the files that failed (errno says why), logged.
LONG RegistryHive::WriteFailed(const std::string& what) const {
  const int error = errno;
  const bool full = error == ENOSPC || error == EDQUOT;
  the_log.load()(JournalPath().string() + " cannot be written (" + std::strerror(error) + "): " +
                 what);
  return full ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
}

void RegistryHive::Forget() {
  root_ = RegistryKey();
  lock_file_.Close();
  ++version_;
  journal_.Close();
  stamp_.reset();
  seen_.reset();
  generation_ = 0;
  loaded_ = false;
}

}  // namespace win32
