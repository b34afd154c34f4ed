// GetVersion family selection and GetModuleFileNameA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <testing/child_process.h>
#include "win32/version_select.h"
#include "win32/win32.h"

namespace {

// The top bit of GetVersion's result is set for the 9x family and clear for NT.
bool IsNtFamily() { return (GetVersion() & 0x80000000u) == 0; }

// While the selection is FromEnvironment, the variable is read on each call, and an explicit Nt or
// Legacy9x overrides it. With the variable set to "9x", selecting Nt gives NT, and going back to
// FromEnvironment gives 9x again. The low byte is the major version, 5.
TEST(GetVersion, NtByDefaultLegacyWhenChosen) {
  unsetenv("LORVIK_WINDOWS_FAMILY");
  EXPECT_TRUE(IsNtFamily());
  EXPECT_EQ(GetVersion() & 0xFF, 5u);
  setenv("LORVIK_WINDOWS_FAMILY", "9x", 1);
  EXPECT_FALSE(IsNtFamily());
  win32::SelectWindowsFamily(win32::WindowsFamily::Nt);
  EXPECT_TRUE(IsNtFamily());
  win32::SelectWindowsFamily(win32::WindowsFamily::FromEnvironment);
  EXPECT_FALSE(IsNtFamily());
  unsetenv("LORVIK_WINDOWS_FAMILY");
  win32::SelectWindowsFamily(win32::WindowsFamily::Legacy9x);
  EXPECT_FALSE(IsNtFamily());
  // FromEnvironment is restored so later tests see the default behaviour.
  win32::SelectWindowsFamily(win32::WindowsFamily::FromEnvironment);
}

TEST(GetModuleFileName, GivesTheExecutableAndTruncatesSafely) {
  const std::string expected = std::filesystem::read_symlink("/proc/self/exe").string();
  char buffer[MAX_PATH * 4];
  // The returned length leaves out the terminating zero and matches the /proc/self/exe target.
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  EXPECT_EQ(length, expected.size());
  EXPECT_EQ(std::string(buffer), expected);

  char small[8];
  std::memset(small, 'x', sizeof small);
  // With 8 bytes, the call returns 8 and sets ERROR_INSUFFICIENT_BUFFER. The buffer holds the
  // first 7 characters and a terminating zero, which overwrites the 'x' fill, so
  // std::string(small) is well formed.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), expected.substr(0, sizeof small - 1));

  // A handle that is not a module, here the buffer's address, gives 0 and ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(GetModuleFileNameA(buffer, buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// A program started through a link in another folder (a user's program
// folder) is in that folder; started by its own path, in its own.
TEST(GetModuleFileName, IsThePathTheProgramWasStartedBy) {
  const std::filesystem::path folder =
      std::filesystem::path(std::getenv("LORVIK_MACHINE_DIR")) / "user program folder";
  std::filesystem::create_directories(folder);
  const std::filesystem::path link = folder / "linked child";
  // A link left from an earlier run is removed, because create_symlink fails if the link already
  // exists.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(WIN32_TEST_CHILD, link);
  for (const std::filesystem::path& program : {link, std::filesystem::path(WIN32_TEST_CHILD)}) {
    ChildProcess child(program.string(), {"modulepath"});
    // The path is expected as given, so the link is not resolved to its target.
    EXPECT_EQ(child.ReadLine(), program.string());
    EXPECT_EQ(child.Finish(), 0);
  }
}

}  // namespace
