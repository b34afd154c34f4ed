// The change counter of a hive: a 64-bit number at the start of the hive's
// lock file, mapped shared by every process of the machine state folder.
// A writer raises it, under the hive's lock, after each change of the
// hive's files; a reader that finds it where it last saw it knows without
// a system call that no other process changed them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace win32 {

class HiveChangeCounter {
 public:
  HiveChangeCounter() = default;
  HiveChangeCounter(const HiveChangeCounter&) = delete;
  HiveChangeCounter& operator=(const HiveChangeCounter&) = delete;
  ~HiveChangeCounter() { Unmap(); }

  // Maps the counter of `lock_file`, which the caller holds locked.
  void Map(const std::filesystem::path& lock_file);
  void Unmap();
  // The count; empty when none is mapped.
  std::optional<std::uint64_t> Read() const;
  void Raise();

 private:
  std::uint64_t* count_ = nullptr;
};

}  // namespace win32
