// Entry point of the window test programs: the program runs itself again
// under xvfb-run (a display of its own, without a tray, never the
// developer's desktop) with the sanitizers told to ignore what lies inside
// the toolkit; there each run gets its own empty machine state folder, as
// every test program of the project does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string Quoted(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int RunUnderXvfb(int argc, char** argv) {
  const std::string suppressions = std::string("suppressions=") + LORVIK_TOOLKIT_SUPPRESSIONS;
  setenv("LORVIK_UNDER_XVFB", "1", 1);
  setenv("LSAN_OPTIONS", suppressions.c_str(), 1);
  setenv("TSAN_OPTIONS", suppressions.c_str(), 1);
  std::string command = "xvfb-run -a -s '-screen 0 1280x1024x24'";
  for (int i = 0; i < argc; ++i) command += " " + Quoted(argv[i]);
  const int status = std::system(command.c_str());
  return status == 0 ? 0 : 1;
}

bool Listing(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--gtest_list_tests") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("LORVIK_UNDER_XVFB") == nullptr && !Listing(argc, argv)) {
    return RunUnderXvfb(argc, argv);
  }
  ::testing::InitGoogleTest(&argc, argv);
  std::string dir = (std::filesystem::temp_directory_path() / "lorvik-machine-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 2;
  setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}
