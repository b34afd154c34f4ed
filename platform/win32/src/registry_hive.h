// One registry hive: its in-memory tree, and its files in the machine state
// folder: the hive file (the tree as text, compacted) and its journal (the
// changes since). A change costs one append to the journal whatever the
// size of the tree; when the journal has grown past the hive file, the tree
// is written as a new hive file of the next generation and a new, empty
// journal follows it. A journal whose generation is not the hive file's is
// left over from a compaction cut short: the hive file already holds it.
//
// The caller serialises all use of a hive within the process (the
// registry's mutex); across processes, changes and loads hold an exclusive
// lock on the hive's lock file, so no process loses another's change, and
// every access first takes in what other processes changed: the hive's
// shared change counter (hive_change_counter.h) tells at no cost whether
// there is any, so files changed by hand are seen only by programs started
// after (or at the next change of a program). A hive file or journal
// with lines that do not parse is moved aside (what parsed is kept: the
// hive is written anew with it) and the new name is logged. A journal cut
// or replaced by someone else while the tree is loaded is noticed (its
// size, its inode) before the next append: the hive is written anew from
// the tree, so no acknowledged change goes with it. Files are never written
// through a symbolic link.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "hive_change_counter.h"
#include "hive_lock.h"
#include "registry_change.h"
#include "registry_journal.h"
#include "registry_tree.h"

namespace win32 {

class RegistryHive {
 public:
  explicit RegistryHive(std::string file_name) : file_name_(std::move(file_name)) {}

  // Takes in what changed in the files since the last access and returns
  // the tree.
  RegistryKey& Refresh();

  // Applies `change` to the current tree and, when it succeeded and touched
  // non-volatile keys, appends it to the journal. ERROR_DISK_FULL when the
  // disk is full, ERROR_ACCESS_DENIED when the files cannot be locked or
  // written otherwise (a failed write is logged; the change is then dropped
  // from the tree at the next access).
  ChangeResult Apply(const RegistryChange& change);

  // Makes every change so far durable on disk (fdatasync of the journal).
  LONG Flush();

  // Drops the tree, volatile keys included (as a new process would start).
  void Forget();

  // Changes whenever the tree may have changed; while it stays, pointers
  // and iterators into the tree stay valid.
  unsigned long long version() const { return version_; }

 private:
  // Identity and version of a hive file.
  struct Stamp {
    dev_t device;
    ino_t inode;
    off_t size;
    std::timespec modified;
  };
  static std::optional<Stamp> ReadStamp(const std::filesystem::path& path);
  static bool SameStamp(const std::optional<Stamp>& a, const std::optional<Stamp>& b);

  // Paths are made once per folder: each change looks at them.
  void SetDir(const std::filesystem::path& dir);
  std::filesystem::path LockPath(const std::filesystem::path& dir) const;
  const std::filesystem::path& HivePath() const { return hive_path_; }
  const std::filesystem::path& JournalPath() const { return journal_path_; }
  bool Unchanged() const;
  bool IsCurrent(const std::filesystem::path& dir) const;
  void CatchUp(const std::filesystem::path& dir, int lock_fd);
  void Load(const std::filesystem::path& dir, bool locked);
  // What a replay of the journal read.
  struct JournalRead {
    bool header_damaged = false;
    std::size_t replayed = 0;
    std::size_t unreadable = 0;
  };
  JournalRead ReplayJournal();
  bool JournalReplacedUnderUs(const std::filesystem::path& dir) const;
  void KeepDamagedJournal(const JournalRead& read);
  bool MoveAside(const std::filesystem::path& path, const std::string& why);
  bool JournalReady();
  LONG WriteFailed(const std::string& what) const;
  bool Compact();

  const std::string file_name_;
  bool loaded_ = false;
  std::filesystem::path dir_;           // folder the tree was loaded from
  std::filesystem::path hive_path_;     // its files
  std::filesystem::path journal_path_;
  std::filesystem::path lock_path_;
  std::optional<Stamp> stamp_;          // its hive file's stamp; empty when missing
  unsigned long long generation_ = 0;   // the hive file's generation
  RegistryJournal journal_;
  HiveChangeCounter counter_;
  HiveLockFile lock_file_;
  std::optional<std::uint64_t> seen_;  // the counter when the tree was last current
  RegistryKey root_;
  unsigned long long version_ = 0;
};

}  // namespace win32
