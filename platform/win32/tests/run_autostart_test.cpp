// Start with the session: the autostart entry follows the Run values, and
// its command starts what the Run keys list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "win32/win32.h"

namespace {

namespace fs = std::filesystem;
// The same path is used under both roots; the test writes Run values under each.
constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The autostart desktop file under XDG_CONFIG_HOME; the test expects it only while some Run value
// exists.
fs::path Entry() { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "lorvik-run.desktop"; }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot return from a function that returns
// a value.
HKEY RunKey(HKEY root) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(root, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

void SetText(HKEY key, const char* name, const std::string& text) {
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)),
            ERROR_SUCCESS);
}

// A stand-in program that notes its arguments beside itself.
fs::path StandIn(const std::string& name) {
  const fs::path program = fs::path(std::getenv("LORVIK_MACHINE_DIR")) / name;
  // The script writes its arguments into a file named after itself plus ".ran", showing both that
  // it ran and with what.
  std::ofstream(program) << "#!/bin/sh\necho \"$@\" > \"$0.ran\"\n";
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// Polls up to 500 times at 10 ms, about five seconds, for the file to appear.
bool Eventually(const fs::path& path) {
  for (int tries = 0; tries < 500 && !fs::exists(path); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(path);
}

TEST(RunAutostart, TheEntryFollowsTheRunValuesAndStartsWhatTheyList) {
  HKEY other = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                  &other, nullptr);
  SetText(other, "x", "y");
  RegCloseKey(other);
  // A value outside the Run keys writes no entry.
  EXPECT_FALSE(fs::exists(Entry()));

  // The name has a space, so the unquoted Run value must still be taken as one program path.
  const fs::path first = StandIn("first tool");
  const fs::path second = StandIn("second");
  const HKEY machine = RunKey(HKEY_LOCAL_MACHINE);
  const HKEY user = RunKey(HKEY_CURRENT_USER);
  SetText(machine, "First", first.string());
  ASSERT_TRUE(fs::exists(Entry()));
  const std::string text = ReadText(Entry());
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("lorvik-run\"\n"), std::string::npos);
  // The session skips the entry once the runner is gone.
  const std::size_t try_exec = text.find("\nTryExec=");
  ASSERT_NE(try_exec, std::string::npos);
  // Nine characters skip "\nTryExec=", leaving the runner path up to the end of its line.
  const std::string runner = text.substr(try_exec + 9, text.find('\n', try_exec + 1) - try_exec - 9);
  EXPECT_TRUE(runner.ends_with("/lorvik-run")) << runner;
  EXPECT_TRUE(fs::exists(runner)) << runner;
  EXPECT_NE(text.find(std::string("LORVIK_MACHINE_DIR=") + std::getenv("LORVIK_MACHINE_DIR")),
            std::string::npos);
  const auto written = fs::last_write_time(Entry());
  SetText(user, "Second", "\"" + second.string() + "\" /SilentCheck now");
  EXPECT_EQ(fs::last_write_time(Entry()), written);  // written once

  // The session runs the entry's command.
  const std::size_t exec = text.find("Exec=") + 5;
  const std::string command = text.substr(exec, text.find('\n', exec) - exec);
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(Eventually(first.string() + ".ran"));
  ASSERT_TRUE(Eventually(second.string() + ".ran"));
  // The file can exist before the script's echo has filled it, so this waits until it has text.
  for (int tries = 0; tries < 100 && ReadText(second.string() + ".ran").empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The quoted path is the program, and the rest of the value is passed as its arguments.
  EXPECT_EQ(ReadText(second.string() + ".ran"), "/SilentCheck now\n");

  EXPECT_EQ(RegDeleteValueA(machine, "First"), ERROR_SUCCESS);
  // The entry stays while the user's Run value remains, and goes with the last one.
  EXPECT_TRUE(fs::exists(Entry()));
  EXPECT_EQ(RegDeleteValueA(user, "Second"), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(Entry()));
  RegCloseKey(machine);
  RegCloseKey(user);
}

}  // namespace
