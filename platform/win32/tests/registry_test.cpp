// The registry: keys and values, sizes and enumeration, persistence in the
// machine state folder, volatile keys, and writes from several processes
// and threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <testing/child_process.h>
#include "win32/registry_scan.h"
#include "win32/registry_testing.h"
#include "win32/win32.h"

namespace {

// A path five keys deep, so creating it also creates SYSTEM, CurrentControlSet, Enum and Vidurir;
// the tests below reopen it, hang sub-keys and values on it, and delete it.
constexpr char kEnum[] = "SYSTEM\\CurrentControlSet\\Enum\\Vidurir\\qelvcan";

// Opens or creates a key and closes it at the end of the scope.
class Key {
 public:
  // Keeps the result of RegCreateKeyExA instead of asserting, so each test checks status() and
  // disposition() itself; key_ stays null when creation fails.
  explicit Key(const char* path, DWORD options = REG_OPTION_NON_VOLATILE, HKEY root = HKEY_LOCAL_MACHINE) {
    status_ = RegCreateKeyExA(root, path, 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key_,
                              &disposition_);
  }
  // Closes only a key that was opened, so a failed creation leaves nothing to close.
  ~Key() {
    if (key_ != nullptr) {
      RegCloseKey(key_);
    }
  }
  // Lets a Key be passed straight to any Reg* call that takes an HKEY.
  operator HKEY() const { return key_; }
  LONG status() const { return status_; }
  DWORD disposition() const { return disposition_; }

 private:
  HKEY key_ = nullptr;
  LONG status_;
  // Zero until RegCreateKeyExA reports REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
  DWORD disposition_ = 0;
};

// The size counts the terminating zero, so "COM5" is stored as 5 bytes.
LONG SetString(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

LONG SetDword(HKEY key, const char* name, DWORD number) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                        sizeof number);
}

// Any failure, a non-string type, or a value longer than the 256-byte buffer (RegQueryValueExA
// then returns ERROR_MORE_DATA) gives "<missing>".
std::string QueryString(HKEY key, const char* name) {
  char buffer[256] = {};
  DWORD size = sizeof buffer;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return "<missing>";
  }
  // Keeps all size bytes, the stored zero included, so callers compare with texts ending in '\0',
  // such as "english\0" of 8 bytes.
  return std::string(buffer, size);
}

// Opens for reading only, and counts any failure as the key being absent.
bool KeyExists(const char* path, HKEY root = HKEY_LOCAL_MACHINE) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

TEST(Registry, CreateMakesIntermediateKeysAndReportsDisposition) {
  // The tree a run before left in the machine folder is removed first, so the create below really
  // makes a new key and reports REG_CREATED_NEW_KEY.
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet");  // left by a run before
  Key created(kEnum);
  ASSERT_EQ(created.status(), ERROR_SUCCESS);
  EXPECT_EQ(created.disposition(), REG_CREATED_NEW_KEY);
  EXPECT_TRUE(KeyExists("SYSTEM\\CurrentControlSet"));
  // The same path in other case opens the same key: lookups ignore case.
  Key again("system\\currentcontrolset\\ENUM\\vidurir\\QELVCAN");
  EXPECT_EQ(again.disposition(), REG_OPENED_EXISTING_KEY);

  HKEY missing = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Nope", 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);
  // The key exists under HKEY_LOCAL_MACHINE only; HKEY_CURRENT_USER is a separate hive.
  EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, kEnum, &missing), ERROR_FILE_NOT_FOUND);

  // Relative opens, and names keeping the case first written.
  HKEY control = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "system", &control), ERROR_SUCCESS);
  char name[64];
  // The sub-key is reported with the spelling it was created with, not the lower case used to open
  // its parent.
  ASSERT_EQ(RegEnumKeyA(control, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "CurrentControlSet");
  EXPECT_EQ(RegCloseKey(control), ERROR_SUCCESS);
  // A second close of the same handle fails, since the first one released it.
  EXPECT_EQ(RegCloseKey(control), ERROR_INVALID_HANDLE);
}

TEST(Registry, QueryReportsSizesAndRefusesSmallBuffers) {
  Key key(kEnum);
  ASSERT_EQ(SetString(key, "PortName", "COM5"), ERROR_SUCCESS);
  DWORD type = 0;
  DWORD size = 0;
  // With a null data pointer the call reports only the type and the size needed.
  ASSERT_EQ(RegQueryValueExA(key, "portname", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 5u);  // "COM5" and its zero

  BYTE small[4];
  size = sizeof small;
  // Four bytes cannot hold "COM5" and its zero; on ERROR_MORE_DATA size is set to the 5 bytes
  // needed.
  EXPECT_EQ(RegQueryValueExA(key, "PortName", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(RegQueryValueExA(key, "Other", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);

  // A string written without its zero gets one.
  ASSERT_EQ(RegSetValueExA(key, "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("ab"), 2),
            ERROR_SUCCESS);
  // Two bytes "ab" were given; the stored value has a zero appended, so 3 bytes come back.
  EXPECT_EQ(QueryString(key, "Bare"), std::string("ab\0", 3));

  // The empty name and the null name both refer to the key's default value.
  ASSERT_EQ(SetDword(key, "", 42), ERROR_SUCCESS);
  DWORD number = 0;
  size = sizeof number;
  ASSERT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(number, 42u);
}

TEST(Registry, EnumerationOrderAndLimits) {
  Key key(kEnum);
  for (const char* sub : {"b", "C", "a"}) {
    HKEY child = nullptr;
    ASSERT_EQ(RegCreateKeyExA(key, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(child);
  }
  std::vector<std::string> keys;
  char name[8];
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
    keys.emplace_back(name);
  }
  // Sub-keys come sorted without regard to case, not in creation order ("b", "C", "a") and not in
  // byte order, where "C" would come before "a".
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "C"}));
  EXPECT_EQ(RegEnumKeyA(key, 3, name, sizeof name), ERROR_NO_MORE_ITEMS);
  // A one-byte buffer cannot hold "a" and its zero.
  EXPECT_EQ(RegEnumKeyA(key, 0, name, 1), ERROR_MORE_DATA);

  SetDword(key, "Zeta", 1);
  SetString(key, "Alpha", "x");
  SetDword(key, "zeta", 2);  // same value, first spelling kept
  std::vector<std::string> values;
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    DWORD size = 0;
    const LONG status = RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS) {
      EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
      break;
    }
    EXPECT_EQ(length, std::string(name).size());
    values.emplace_back(name);
  }
  // Values, unlike sub-keys, come in creation order, and "Zeta" keeps its first spelling.
  EXPECT_EQ(values, (std::vector<std::string>{"Zeta", "Alpha"}));

  // Four characters cannot hold "Alpha" and its zero.
  DWORD length = 4;
  EXPECT_EQ(RegEnumValueA(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  BYTE data[1];
  DWORD size = sizeof data;
  length = sizeof name;
  // A one-byte data buffer cannot hold the DWORD of "Zeta"; size is set to the 4 bytes needed.
  EXPECT_EQ(RegEnumValueA(key, 0, name, &length, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
}

// The bulk reads see what key-by-key reads see: the named value of each
// sub-key that has it (in sub-key order, name without case), every value.
TEST(Registry, BulkReadsGiveEachSubKeysValueAndEveryValue) {
  Key key(kEnum);
  for (const char* sub : {"b", "C", "a"}) {
    Key child((std::string(kEnum) + "\\" + sub).c_str());
    // Sub-key "b" gets no FriendlyName, so the bulk read must skip it.
    if (std::string(sub) != "b") {
      SetString(child, "FriendlyName", std::string("port ") + sub);
    }
  }
  SetString(key, "Zeta", "z");
  SetDword(key, "Alpha", 7);
  std::vector<std::string> read;
  // The lower-case name still matches "FriendlyName", and each text is the raw stored bytes with
  // the zero, hence 7 bytes for "port a".
  EXPECT_EQ(win32::ReadValueOfSubKeys(key, "friendlyname",
                                      [&](std::string_view text) { read.emplace_back(text); }),
            ERROR_SUCCESS);
  EXPECT_EQ(read, (std::vector<std::string>{std::string("port a", 7), std::string("port C", 7)}));
  read.clear();
  EXPECT_EQ(win32::ReadValuesOfKey(key,
                                   [&](std::string_view name, std::string_view text) {
                                     read.emplace_back(name);
                                     read.emplace_back(text);
                                   }),
            ERROR_SUCCESS);
  // Values come in creation order; the DWORD 7 is given as its four bytes, low byte first.
  EXPECT_EQ(read, (std::vector<std::string>{"Zeta", std::string("z", 2), "Alpha",
                                            std::string("\7\0\0\0", 4)}));
  // A null handle is refused with ERROR_INVALID_HANDLE.
  EXPECT_EQ(win32::ReadValuesOfKey(nullptr, [](std::string_view, std::string_view) {}),
            ERROR_INVALID_HANDLE);
}

TEST(Registry, DeletesValuesKeysAndTrees) {
  {
    Key key(kEnum);
    Key child((std::string(kEnum) + "\\COM5\\Device Parameters").c_str());
    SetString(key, "Name", "v");
    // Deleting ignores the case of the name; the second delete finds nothing left.
    EXPECT_EQ(RegDeleteValueA(key, "NAME"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "Name"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(key, "COM5"), ERROR_ACCESS_DENIED);  // has a sub-key
    EXPECT_EQ(RegDeleteKeyA(key, "COM5\\Device Parameters"), ERROR_SUCCESS);
    // A handle still open on a deleted key is refused writes with ERROR_KEY_DELETED.
    EXPECT_EQ(SetString(child, "x", "y"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyA(key, "COM5"), ERROR_SUCCESS);
  }
  Key deep((std::string(kEnum) + "\\COM7\\Device Parameters").c_str());
  // SHDeleteKeyA removes the key and every key below it, but leaves its parent.
  EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, kEnum), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(kEnum));
  EXPECT_TRUE(KeyExists("SYSTEM\\CurrentControlSet\\Enum\\Vidurir"));
  EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, kEnum), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, ValuesSurviveANewProcessAndVolatileKeysDoNot) {
  // Quotes, a backslash, a bracket, a newline and a tab, which must all come back unchanged after
  // the hive is read from its files.
  const std::string tricky = "a \"quoted\" \\ path]\nwith\tcontrols";
  const BYTE binary[] = {0, 1, 0xff, 0};
  {
    Key run("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    ASSERT_EQ(SetString(run, "Lorvik", tricky), ERROR_SUCCESS);
    ASSERT_EQ(SetString(run, "Empty", ""), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(run, "Bin\"]", 0, REG_BINARY, binary, sizeof binary), ERROR_SUCCESS);
    // A key name holding a bracket, a literal "%41" and a control byte must be found again by the
    // same name after the reload.
    Key odd("SOFTWARE\\odd]%41name\\\x01");
    Key user("Software\\Lorvik\\Settings", REG_OPTION_NON_VOLATILE, HKEY_CURRENT_USER);
    ASSERT_EQ(SetString(user, "Current Language", "english"), ERROR_SUCCESS);
    Key parent(kEnum);
    // A volatile key; after the reload it is gone, and with it the non-volatile key created below
    // it.
    Key instance((std::string(kEnum) + "\\0001").c_str(), REG_OPTION_VOLATILE);
    Key below((std::string(kEnum) + "\\0001\\Device Parameters").c_str());
    ASSERT_EQ(SetString(below, "PortName", "COM5"), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists((std::string(kEnum) + "\\0001\\Device Parameters").c_str()));
  }
  const auto dir = std::filesystem::path(std::getenv("LORVIK_MACHINE_DIR"));
  EXPECT_TRUE(std::filesystem::exists(dir / "hklm.reg"));
  EXPECT_TRUE(std::filesystem::exists(dir / "hkcu.reg"));

  // Drops what is held in memory, so the reads below come from the hive files as a new process
  // would see them.
  win32::ForgetRegistryCache();
  Key run("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
  EXPECT_EQ(QueryString(run, "Lorvik"), tricky + '\0');
  EXPECT_EQ(QueryString(run, "Empty"), std::string(1, '\0'));
  BYTE read[8];
  DWORD size = sizeof read;
  DWORD type = 0;
  // The lower-case name finds "Bin\"]", so case-insensitive lookup holds after a reload too.
  ASSERT_EQ(RegQueryValueExA(run, "bin\"]", nullptr, &type, read, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read), size),
            std::string(reinterpret_cast<const char*>(binary), sizeof binary));
  EXPECT_TRUE(KeyExists("SOFTWARE\\odd]%41name\\\x01"));
  Key user("Software\\Lorvik\\Settings", REG_OPTION_NON_VOLATILE, HKEY_CURRENT_USER);
  EXPECT_EQ(QueryString(user, "Current Language"), std::string("english\0", 8));
  EXPECT_TRUE(KeyExists("SYSTEM\\CurrentControlSet\\Enum\\Vidurir\\qelvcan"));
  EXPECT_FALSE(KeyExists((std::string(kEnum) + "\\0001").c_str()));
}

TEST(Registry, VolatileKeysSurviveReloadsCausedByOtherProcesses) {
  Key instance((std::string(kEnum) + "\\0001").c_str(), REG_OPTION_VOLATILE);
  ASSERT_EQ(SetString(instance, "PortName", "COM5"), ERROR_SUCCESS);
  // The child sets a value of SOFTWARE\Other and prints "done"; this process then reads that
  // change from disk, and the volatile key, held only in memory, must outlive that re-read.
  ChildProcess writer(WIN32_TEST_CHILD, {"regset", "SOFTWARE\\Other", "v", "1"});
  ASSERT_EQ(writer.ReadLine(), "done");
  EXPECT_TRUE(KeyExists("SOFTWARE\\Other"));  // re-read from disk
  EXPECT_EQ(QueryString(instance, "PortName"), std::string("COM5\0", 5));
}

TEST(Registry, ProcessesAndThreadsWritingOneHiveLoseNothing) {
  constexpr int kCount = 40;
  // Two child processes and two threads each write kCount DWORD values under their own sub-key of
  // SOFTWARE\Shared in the one hive; after a reload all 160 must be there.
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (const char* prefix : {"p", "q"}) {
    children.push_back(std::make_unique<ChildProcess>(WIN32_TEST_CHILD, std::vector<std::string>{
        "regset", std::string("SOFTWARE\\Shared\\") + prefix, prefix, std::to_string(kCount)}));
  }
  std::vector<std::thread> threads;
  for (const char* prefix : {"s", "t"}) {
    threads.emplace_back([prefix] {
      Key key((std::string("SOFTWARE\\Shared\\") + prefix).c_str());
      for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(SetDword(key, (prefix + std::to_string(i)).c_str(), i), ERROR_SUCCESS);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (auto& child : children) {
    // Each child prints "done" once its values are written and then exits with 0.
    EXPECT_EQ(child->ReadLine(), "done");
    EXPECT_EQ(child->Finish(), 0);
  }
  win32::ForgetRegistryCache();
  for (const char* prefix : {"p", "q", "s", "t"}) {
    Key key((std::string("SOFTWARE\\Shared\\") + prefix).c_str());
    for (int i = 0; i < kCount; ++i) {
      DWORD number = 0;
      DWORD size = sizeof number;
      const std::string name = prefix + std::to_string(i);
      ASSERT_EQ(RegQueryValueExA(key, name.c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(&number), &size),
                ERROR_SUCCESS)
          << name;
      EXPECT_EQ(number, static_cast<DWORD>(i));
    }
  }
}

TEST(Registry, BadHandlesAndArguments) {
  HKEY key = nullptr;
  // A null root is refused as a bad handle, a null result pointer as a bad parameter.
  EXPECT_EQ(RegOpenKeyExA(nullptr, "x", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // An event handle is not a key: closing it as one fails and leaves the event open, which the
  // wait below shows by timing out rather than failing.
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(event)), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // still open
  CloseHandle(event);
  // Null data with a nonzero size is refused.
  EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "v", 0, REG_BINARY, nullptr, 4),
            ERROR_INVALID_PARAMETER);
  // An empty sub-key name names HKEY_LOCAL_MACHINE itself, and deleting it is refused.
  EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
}

}  // namespace
