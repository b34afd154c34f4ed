// The cache of parsed profile files.
#include "profile_cache.h"

#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <optional>

#include "atomic_file.h"

namespace win32 {

namespace {

struct Stamp {
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec modified;
  bool operator==(const Stamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

std::optional<Stamp> ReadStamp(const char* file) {
  struct stat info {};
  if (::stat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

struct Entry {
  Stamp stamp;
  std::shared_ptr<const ParsedProfile> profile;
};

// Files a process reads are few; past this many the cache starts again.
constexpr std::size_t kMostFiles = 16;

// File times move in clock ticks, so a file changed in place again within
// the same tick keeps its stamp: a file changed less than this long ago is
// parsed at every read until its stamp has settled.
constexpr long long kSettledNs = 100'000'000;

bool Settled(const Stamp& stamp) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long age = (now.tv_sec - stamp.modified.tv_sec) * 1'000'000'000LL +
                        (now.tv_nsec - stamp.modified.tv_nsec);
  return age > kSettledNs;
}

struct Cache {
  std::mutex mutex;
  std::unordered_map<std::string, Entry> entries;
};

// Never destroyed: a global object may read its settings at exit.
Cache& TheCache() {
  static auto* cache = new Cache;
  return *cache;
}

}  // namespace

std::shared_ptr<const ParsedProfile> LoadProfile(const char* file) {
  const auto stamp = file != nullptr ? ReadStamp(file) : std::nullopt;
  if (!stamp) {
    return std::make_shared<const ParsedProfile>(std::string());
  }
  Cache& cache = TheCache();
  {
    std::lock_guard lock(cache.mutex);
    const auto found = cache.entries.find(file);
    if (found != cache.entries.end() && found->second.stamp == *stamp) {
      return found->second.profile;
    }
  }
  // Read and parse outside the lock; the stamp is taken before the read, so
  // a change during the read is seen at the next call.
  auto profile = std::make_shared<const ParsedProfile>(ReadWholeFile(file).value_or(std::string()));
  std::lock_guard lock(cache.mutex);
  if (!Settled(*stamp)) {
    cache.entries.erase(file);
    return profile;
  }
  if (cache.entries.size() >= kMostFiles) {
    cache.entries.clear();
  }
  cache.entries[file] = Entry{*stamp, profile};
  return profile;
}

}  // namespace win32
