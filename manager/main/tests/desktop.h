// A small desktop on the test's own display: the openbox window manager and,
// when asked, the trayer system tray (both from Debian), started by the test
// and ended with it; and real input through xdotool, sent while the
// program's event loop runs.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/gdicmn.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include "step_watch.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace manager_test {

// Starts `args` as a child process; its id, or -1.
inline pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// The standard output of shell command `command`.
inline std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    pclose(pipe);
  }
  return text;
}

// Waits (up to 20 s) until shell command `check` prints something.
inline bool WaitForOutput(const std::string& check) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Output(check).empty()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// True in the second run of a test: the test program started again by the
// first run (RunAgain), on the same display, desktop, machine and profile.
inline bool SecondRun() { return std::getenv("LORVIK_SECOND_RUN") != nullptr; }

class Desktop {
 public:
  enum class Tray { kNone, kTrayer };

  // In a second run (SecondRun) the first run's desktop is still there.
  explicit Desktop(Tray tray) {
    if (SecondRun()) return;
    EXPECT_TRUE(StartWindowManager()) << "no window manager";
    if (tray == Tray::kTrayer) {
      Start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
             "--height", "32", "--expand", "false", "--SetDockType", "true"});
      EXPECT_TRUE(WaitForOutput("xdotool search --classname trayer")) << "no tray";
    }
  }
  ~Desktop() {
    for (auto it = m_pids.rbegin(); it != m_pids.rend(); ++it) {
      kill(*it, SIGTERM);
      waitpid(*it, nullptr, 0);
    }
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

 private:
  // Starts openbox, again when it ends before it is up: under load it can
  // fail to open a display that has only just come up.
  bool StartWindowManager() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const pid_t pid = Spawn({"openbox", "--sm-disable"});
      if (pid <= 0) return false;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!Ended(pid)) {
        if (!Output("xprop -root _NET_SUPPORTING_WM_CHECK | grep 'window id'").empty()) {
          m_pids.push_back(pid);
          return true;
        }
        if (std::chrono::steady_clock::now() > end) {
          m_pids.push_back(pid);
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return false;
  }

  // Whether child `pid` has ended (collected here or by the program's own
  // child handling).
  static bool Ended(pid_t pid) {
    const pid_t result = waitpid(pid, nullptr, WNOHANG);
    return result == pid || (result < 0 && kill(pid, 0) != 0);
  }

  void Start(const std::vector<std::string>& args) {
    const pid_t pid = Spawn(args);
    ASSERT_GT(pid, 0) << args[0] << " did not start";
    m_pids.push_back(pid);
  }

  std::vector<pid_t> m_pids;
};

// Runs `command` (a program and its arguments) while the event loop runs
// (a menu it opens may run a loop of its own), until it has ended and
// `done` holds; fails after 20 s.
inline void RunWhilePumping(const std::vector<std::string>& command,
                            const std::function<bool()>& done = [] { return true; }) {
  std::string name;
  for (const auto& arg : command) name += (name.empty() ? "" : " ") + arg;
  const StepWatch::Step step(name);
  const pid_t pid = Spawn(command);
  ASSERT_GT(pid, 0) << command[0] << " did not start";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool ended = false;
  while (!ended || !done()) {
    if (!ended) {
      // (The program's own child handling may have collected it already.)
      const pid_t result = waitpid(pid, nullptr, WNOHANG);
      ended = result == pid || (result < 0 && errno == ECHILD);
    }
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "input not handled within 20 s: " << name;
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// xdotool with `args`, as RunWhilePumping runs it.
inline void Xdo(std::vector<std::string> args,
                const std::function<bool()>& done = [] { return true; }) {
  args.insert(args.begin(), "xdotool");
  RunWhilePumping(args, done);
}

// xdotool words that move the mouse to `at`, followed by `then`. `--sync`
// waits until the pointer moves, so it is left out when the pointer is
// there already (xdotool would wait 15 s for a move that never comes).
inline std::vector<std::string> MoveTo(const wxPoint& at, const std::vector<std::string>& then = {}) {
  std::vector<std::string> words{"mousemove"};
  if (wxGetMousePosition() != at) words.push_back("--sync");
  words.push_back(std::to_string(at.x));
  words.push_back(std::to_string(at.y));
  words.insert(words.end(), then.begin(), then.end());
  return words;
}

// `first`, then `second`.
inline std::vector<std::string> Joined(std::vector<std::string> first,
                                       const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Window ids and sizes of the shown windows of this process.
struct ShownWindow {
  std::string id;
  int x = 0, y = 0, width = 0, height = 0;
};

inline std::vector<ShownWindow> ShownWindows(const std::string& search) {
  std::vector<ShownWindow> windows;
  std::istringstream ids(Output("xdotool search --onlyvisible " + search));
  for (std::string id; ids >> id;) {
    ShownWindow window{id};
    std::istringstream shell(Output("xdotool getwindowgeometry --shell " + id));
    for (std::string line; std::getline(shell, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const int value = std::atoi(line.c_str() + eq + 1);
      const std::string key = line.substr(0, eq);
      if (key == "X") window.x = value;
      if (key == "Y") window.y = value;
      if (key == "WIDTH") window.width = value;
      if (key == "HEIGHT") window.height = value;
    }
    windows.push_back(window);
  }
  return windows;
}

inline std::vector<ShownWindow> OwnShownWindows() {
  return ShownWindows("--pid " + std::to_string(getpid()));
}

}  // namespace manager_test
