// Entry point of the window test programs: the program runs itself again on
// an Xvfb display of its own (never the developer's desktop; the tests start
// the window manager and tray they need) with the sanitizers told to ignore
// what lies inside the toolkit; there each run gets its own empty machine
// state folder, as every test program of the project does.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

extern char** environ;

namespace {

// Starts Xvfb on a display number it picks itself (race-free when several
// test programs start at once); the display's name, or empty.
std::string StartXvfb(pid_t& server) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {};
  const std::string fd = std::to_string(pipefd[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                        "-nolisten", "tcp", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  const int spawned = posix_spawnp(&server, "Xvfb", &actions, nullptr,
                                   const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[1]);
  std::string number;
  char c;
  while (spawned == 0 && read(pipefd[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipefd[0]);
  return number.empty() ? std::string() : ":" + number;
}

// Whether the display answers within 10 s (two servers started at once may
// both take a number, and one of them then serves nobody).
bool Answers(const std::string& display) {
  const std::string check = "xprop -display " + display + " -root >/dev/null 2>&1";
  for (int i = 0; i < 100; ++i) {
    if (std::system(check.c_str()) == 0) return true;
    usleep(100000);
  }
  return false;
}

void Stop(pid_t server) {
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}

int RunUnderXvfb(char** argv) {
  pid_t server = -1;
  std::string display;
  for (int attempt = 0; attempt < 3 && display.empty(); ++attempt) {
    display = StartXvfb(server);
    if (!display.empty() && !Answers(display)) {
      Stop(server);
      display.clear();
    }
  }
  if (display.empty()) return 2;
  const std::string leaks = std::string("suppressions=") + LORVIK_TOOLKIT_LEAKS;
  const std::string races = std::string("suppressions=") + LORVIK_TOOLKIT_RACES;
  // The tests' texts are those a first start on a Chinese system shows;
  // a test that wants another locale sets it.
  unsetenv("LC_ALL");
  setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
  setenv("DISPLAY", display.c_str(), 1);
  setenv("LORVIK_UNDER_XVFB", "1", 1);
  setenv("LSAN_OPTIONS", leaks.c_str(), 1);
  setenv("TSAN_OPTIONS", races.c_str(), 1);
  pid_t test = -1;
  int status = 1;
  // Started by its real path: the program folder (language files, help)
  // is the folder of the path a program was started by.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  if (posix_spawn(&test, self.c_str(), nullptr, nullptr, argv, environ) == 0) {
    waitpid(test, &status, 0);
  }
  Stop(server);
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
    return RunUnderXvfb(argv);
  }
  ::testing::InitGoogleTest(&argc, argv);
  // A second run works on the machine of the run that started it.
  if (std::getenv("LORVIK_SECOND_RUN") != nullptr) return RUN_ALL_TESTS();
  std::string dir = (std::filesystem::temp_directory_path() / "lorvik-machine-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 2;
  setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}
