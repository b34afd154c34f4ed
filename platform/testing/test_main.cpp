// Entry point of every test program: each run gets its own empty machine
// state folder (registry hives, named-object locks), removed at the end, so
// tests never see each other's machine or the developer's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string dir = (std::filesystem::temp_directory_path() / "lorvik-machine-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    return 2;
  }
  setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
  // Start-at-log-in entries go to the test's own folder, not the user's.
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}
