// The registry's files: a writer killed at any moment (compactions
// included) leaves hive files that load with every acknowledged change, and
// damaged, left-over or planted files are neither trusted nor written
// through.
#include <gtest/gtest.h>

#include <testing/registry_values.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <testing/child_process.h>
#include "registry_fill.h"
#include "win32/registry_log.h"
#include "win32/registry_testing.h"
#include "win32/win32.h"

namespace {

namespace fs = std::filesystem;

constexpr char kKey[] = "SOFTWARE\\Store";

fs::path Dir() { return fs::path(std::getenv("LORVIK_MACHINE_DIR")); }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The text of value `name` of kKey as a new process reads it; "<missing>"
// when it has none.
std::string ReadValue(const std::string& name) {
  return lorvik_testing::RegistryText(HKEY_LOCAL_MACHINE, kKey, name).value_or("<missing>");
}

LONG SetValue(const std::string& name, const std::string& text) {
  HKEY key = nullptr;
  LONG error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (error == ERROR_SUCCESS) {
    error = RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
  }
  return error;
}

bool AnyFileNamed(const std::string& part) {
  for (const auto& entry : fs::directory_iterator(Dir())) {
    if (entry.path().filename().string().find(part) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(RegistryStore, AWriterKilledAtAnyMomentLosesNoAcknowledgedChange) {
  // 2 KiB values over 64 names: the journal outgrows the hive every ~130
  // writes, so kills land in appends and in compactions alike.
  constexpr long kNames = 64;
  constexpr std::size_t kSize = 2048;
  constexpr int kKills = 24;
  std::mt19937 random(20261213);
  std::vector<long> last(kNames, -1);  // last acknowledged index of each name
  long next = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    ChildProcess writer(WIN32_TEST_CHILD, {"regfill", kKey, std::to_string(next),
                                           std::to_string(kNames), std::to_string(kSize)});
    const int acks_before_kill = std::uniform_int_distribution<int>(1, 300)(random);
    bool failed = false;
    for (int i = 0; i < acks_before_kill && !failed; ++i) {
      const std::string line = writer.ReadLine();
      failed = line.empty() || line == "failed";
      if (!failed) {
        last[std::stol(line) % kNames] = std::stol(line);
      }
    }
    ASSERT_FALSE(failed);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    writer.Kill();
    // What it acknowledged before it died is in the pipe still.
    for (std::string line = writer.ReadLine(); !line.empty(); line = writer.ReadLine()) {
      last[std::stol(line) % kNames] = std::stol(line);
      next = std::max(next, std::stol(line) + 1);
    }
    next = std::max(next, *std::max_element(last.begin(), last.end()) + 1);
    win32::ForgetRegistryCache();
    for (long name = 0; name < kNames; ++name) {
      if (last[name] < 0) {
        continue;
      }
      const std::string text = ReadValue("v" + std::to_string(name));
      ASSERT_NE(text, "<missing>") << "kill " << kill << ", v" << name;
      // The acknowledged write, or a later one the writer made before it died.
      const long held = std::stol(text);
      ASSERT_GE(held, last[name]) << "kill " << kill << ", v" << name;
      ASSERT_EQ(text, RegistryFillText(held, kSize));
      next = std::max(next, held + 1);
    }
  }
  EXPECT_FALSE(AnyFileNamed("unreadable"));
  EXPECT_NE(ReadFile(Dir() / "hklm.reg").find("; journal "), std::string::npos);
}

TEST(RegistryStore, ChangesReachTheHiveTextAndTheJournalStaysSmall) {
  const std::string big(4000, 'x');
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(SetValue("v" + std::to_string(i % 10), big + std::to_string(i)), ERROR_SUCCESS);
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  RegCloseKey(key);
  // 800 KB were written for 40 KB of values: compactions kept the journal
  // to about the floor, and the hive text holds a recent value.
  EXPECT_LT(fs::file_size(Dir() / "hklm.reg.journal"), 300u * 1024);
  const std::string hive = ReadFile(Dir() / "hklm.reg");
  EXPECT_TRUE(hive.starts_with("; lorvik registry hive\n; journal "));
  EXPECT_NE(hive.find("[SOFTWARE\\Store]\n\"v"), std::string::npos);
  win32::ForgetRegistryCache();
  for (int i = 190; i < 200; ++i) {
    EXPECT_EQ(ReadValue("v" + std::to_string(i % 10)), big + std::to_string(i));
  }
}

// Files as a cut compaction, a torn append or a planter leave them.
struct FilesCase {
  const char* what;
  std::string hive;
  std::string journal;
  const char* expected_v;  // the value of v once loaded
};

TEST(RegistryStore, LoadsWhatTheFilesHoldAndWritesOnFromThere) {
  const std::string header = "; lorvik registry hive\n; journal 4\n[SOFTWARE\\Store]\n";
  const std::vector<FilesCase> cases = {
      {"journal continues the hive", header + "\"v\"=\"hive\"\n",
       "; lorvik registry journal 4\n=[SOFTWARE\\Store]\"v\"=\"journal\"\n", "journal"},
      {"journal of the generation before: the hive already holds it",
       header + "\"v\"=\"hive\"\n",
       "; lorvik registry journal 3\n=[SOFTWARE\\Store]\"v\"=\"old\"\n", "hive"},
      {"torn last line", header + "\"v\"=\"hive\"\n",
       "; lorvik registry journal 4\n=[SOFTWARE\\Store]\"v\"=\"whole\"\n=[SOFTWARE\\Store]\"v\"=\"to",
       "whole"},
      {"no journal", header + "\"v\"=\"hive\"\n", "", "hive"},
      {"hive of an older layout (no generation)", "; lorvik registry hive\n[SOFTWARE\\Store]\n\"v\"=\"old layout\"\n",
       "", "old layout"},
  };
  for (const FilesCase& files : cases) {
    SCOPED_TRACE(files.what);
    win32::ForgetRegistryCache();
    fs::remove(Dir() / "hklm.reg.journal");
    WriteFile(Dir() / "hklm.reg", files.hive);
    if (!files.journal.empty()) {
      WriteFile(Dir() / "hklm.reg.journal", files.journal);
    }
    EXPECT_EQ(ReadValue("v"), files.expected_v);
    ASSERT_EQ(SetValue("w", "after"), ERROR_SUCCESS);
    win32::ForgetRegistryCache();
    EXPECT_EQ(ReadValue("v"), files.expected_v);
    EXPECT_EQ(ReadValue("w"), "after");
  }
  EXPECT_FALSE(AnyFileNamed("unreadable"));
}

std::vector<std::string> logged;
void Remember(const std::string& line) { logged.push_back(line); }

TEST(RegistryStore, AHiveThatDoesNotParseIsKeptAsideAndWhatParsedStays) {
  // Re-encoded as UTF-16, the lines of a hive no longer parse.
  std::string wide;
  for (const char c : std::string("; lorvik registry hive\n[SOFTWARE\\Lost]\n\"x\"=\"y\"\n")) {
    wide += c;
    wide += '\0';
  }
  const std::string half = "; lorvik registry hive\n[SOFTWARE\\Store]\n\"v\"=\"kept\"\n\"bad\n";
  for (const std::string& damaged : {wide, half}) {
    win32::ForgetRegistryCache();
    fs::remove_all(Dir());
    fs::create_directories(Dir());
    WriteFile(Dir() / "hklm.reg", damaged);
    logged.clear();
    win32::SetRegistryLog(Remember);
    EXPECT_EQ(ReadValue("v"), damaged == half ? "kept" : "<missing>");
    win32::SetRegistryLog(nullptr);
    fs::path aside;
    for (const auto& entry : fs::directory_iterator(Dir())) {
      if (entry.path().filename().string().starts_with("hklm.reg.unreadable-")) {
        aside = entry.path();
      }
    }
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(ReadFile(aside), damaged);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(aside.string()), std::string::npos) << logged[0];
    // The new hive holds what parsed, and is read again without complaint.
    win32::ForgetRegistryCache();
    EXPECT_EQ(ReadValue("v"), damaged == half ? "kept" : "<missing>");
    EXPECT_TRUE(ReadFile(Dir() / "hklm.reg").starts_with("; lorvik registry hive\n"));
  }
}

fs::path FileStartingWith(const std::string& prefix) {
  for (const auto& entry : fs::directory_iterator(Dir())) {
    if (entry.path().filename().string().starts_with(prefix)) {
      return entry.path();
    }
  }
  return {};
}

// Values "n0".."n199" of kKey, written to a fresh folder's journal.
void WriteNumberedValues(int count) {
  win32::ForgetRegistryCache();
  fs::remove_all(Dir());
  fs::create_directories(Dir());
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(SetValue("n" + std::to_string(i), "value " + std::to_string(i)), ERROR_SUCCESS);
  }
}

// The names of the values of kKey a new process misses.
std::vector<std::string> MissingValues(int count) {
  std::vector<std::string> missing;
  for (int i = 0; i < count; ++i) {
    if (ReadValue("n" + std::to_string(i)) != "value " + std::to_string(i)) {
      missing.push_back("n" + std::to_string(i));
    }
  }
  return missing;
}

// A journal damaged where the probe damaged it loses only the values of
// the lines it cannot read; it is kept beside the hive, the log says so,
// and the hive written anew holds every change read.
TEST(RegistryStore, ADamagedJournalIsKeptAsideAndEveryLineThatReadsIsReplayed) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    std::vector<std::string> lost;
  };
  const auto line_of = [](const std::string& text, const std::string& start) {
    return text.find("\n" + start) + 1;
  };
  const Case cases[] = {
      {"its header", [](std::string& text) { text.replace(2, 6, "\x01\x02garb"); }, {}},
      {"the line that made the key",
       [&](std::string& text) { text[line_of(text, "+[")] = '?'; }, {}},
      {"ten bytes in the middle",
       [&](std::string& text) { text.replace(line_of(text, "=[SOFTWARE\\Store]\"n100\"") + 3, 10,
                                             "\xff\xfe\n\n\x01" "xxxxx"); },
       {"n100"}},
  };
  constexpr int kValues = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteNumberedValues(kValues);
    std::string journal = ReadFile(Dir() / "hklm.reg.journal");
    c.damage(journal);
    WriteFile(Dir() / "hklm.reg.journal", journal);
    win32::ForgetRegistryCache();
    logged.clear();
    win32::SetRegistryLog(Remember);
    EXPECT_EQ(MissingValues(kValues), c.lost);
    win32::SetRegistryLog(nullptr);
    const fs::path aside = FileStartingWith("hklm.reg.journal.unreadable-");
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(ReadFile(aside), journal);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(aside.string()), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("changes were read from it"), std::string::npos) << logged[0];
    // The next change does not take the copy's place; a new process reads
    // everything again without complaint.
    ASSERT_EQ(SetValue("after", "x"), ERROR_SUCCESS);
    win32::ForgetRegistryCache();
    logged.clear();
    win32::SetRegistryLog(Remember);
    EXPECT_EQ(MissingValues(kValues), c.lost);
    EXPECT_EQ(ReadValue("after"), "x");
    win32::SetRegistryLog(nullptr);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(ReadFile(aside), journal);
  }
}

// The journal cut to nothing, or replaced, while the registry holds it: the
// writes after are acknowledged and flushed, and after a restart every
// value is there, the ones the cut took included.
TEST(RegistryStore, AJournalCutOrReplacedUnderTheRegistryLosesNoAcknowledgedValue) {
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* logged;
  };
  const fs::path journal = Dir() / "hklm.reg.journal";
  const Case cases[] = {
      {"cut to nothing", [&] { fs::resize_file(journal, 0); }, "was cut short by someone else"},
      {"replaced",
       [&] {
         WriteFile(Dir() / "planted", "; lorvik registry journal 1\n");
         fs::rename(Dir() / "planted", journal);
       },
       "was replaced or removed by someone else"},
      {"removed", [&] { fs::remove(journal); }, "was replaced or removed by someone else"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteNumberedValues(100);
    c.act();
    logged.clear();
    win32::SetRegistryLog(Remember);
    for (int i = 100; i < 150; ++i) {
      ASSERT_EQ(SetValue("n" + std::to_string(i), "value " + std::to_string(i)), ERROR_SUCCESS);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    RegCloseKey(key);
    win32::SetRegistryLog(nullptr);
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged[0].find(c.logged), std::string::npos) << logged[0];
    win32::ForgetRegistryCache();
    EXPECT_EQ(MissingValues(150), std::vector<std::string>{});
  }
}

// A change on a full disk is refused as ERROR_DISK_FULL, not as a denied
// access, and the log says why. The disk is a 64 KiB tmpfs in a mount
// namespace of a child of its own.
TEST(RegistryStore, AChangeOnAFullDiskIsRefusedAsDiskFullAndLogged) {
  if (::geteuid() != 0) GTEST_SKIP() << "a small disk of its own needs root (tmpfs mount)";
  const fs::path small = Dir() / "small-disk";
  fs::create_directories(small);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      ::_exit(2);
    }
    setenv("LORVIK_MACHINE_DIR", small.c_str(), 1);
    win32::ForgetRegistryCache();
    logged.clear();
    win32::SetRegistryLog(Remember);
    LONG error = ERROR_SUCCESS;
    for (int i = 0; i < 1000 && error == ERROR_SUCCESS; ++i) {
      error = SetValue("n" + std::to_string(i), std::string(1000, 'x'));
    }
    const bool said = !logged.empty() && logged.back().find(std::strerror(ENOSPC)) != std::string::npos;
    ::_exit(error == ERROR_DISK_FULL && said ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  fs::remove_all(small);
}

TEST(RegistryStore, PlantedLinksAreReplacedNeverWrittenThrough) {
  const fs::path victim = Dir().parent_path() / (Dir().filename().string() + "-victim");
  for (const char* planted : {"hklm.reg", "hklm.reg.journal", "hklm.reg.lock"}) {
    SCOPED_TRACE(planted);
    win32::ForgetRegistryCache();
    fs::remove_all(Dir());
    fs::create_directories(Dir());
    WriteFile(victim, "victim's own text\n");
    fs::create_symlink(victim, Dir() / planted);
    const LONG written = SetValue("v", "x");
    for (int i = 0; i < 300 && written == ERROR_SUCCESS; ++i) {  // through a compaction
      SetValue("w" + std::to_string(i % 4), std::string(2000, 'w'));
    }
    EXPECT_EQ(ReadFile(victim), "victim's own text\n");
    EXPECT_EQ(written, ERROR_SUCCESS);
    win32::ForgetRegistryCache();
    EXPECT_EQ(ReadValue("v"), "x");
  }
  fs::remove(victim);
}

// The lock file stays open between changes; once it is removed, the next
// change must lock the file other processes now lock, not the removed one.
TEST(RegistryStore, AChangeAfterTheLockFileWasRemovedLocksTheNewOne) {
  win32::ForgetRegistryCache();
  ASSERT_EQ(SetValue("v", "before"), ERROR_SUCCESS);
  ASSERT_TRUE(fs::remove(Dir() / "hklm.reg.lock"));
  ASSERT_EQ(SetValue("v", "after"), ERROR_SUCCESS);
  EXPECT_TRUE(fs::exists(Dir() / "hklm.reg.lock"));
  win32::ForgetRegistryCache();
  EXPECT_EQ(ReadValue("v"), "after");
}

}  // namespace
