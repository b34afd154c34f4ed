// ShellExecuteA and the command-line splitting it uses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "command_line.h"
#include "win32/win32.h"

namespace {

namespace fs = std::filesystem;

// ShellExecuteA reports through an HINSTANCE, and turning it into an integer lets the tests
// compare it with 32: above 32 means success, 32 or less is an error code such as SE_ERR_FNF.
std::intptr_t Code(HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result); }

// Spaces and tabs separate arguments. Quotes join words, and "" gives one empty argument.
// Backslashes not followed by a quote stay as they are, while \" gives a quote. Inside quotes, two
// backslashes before a closing quote give one backslash and the quote ends the argument, and a
// doubled quote gives a literal quote.
TEST(SplitCommandLine, FollowsWindowsRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"a\\\\b", {"a\\\\b"}},
      {"a\\\"b", {"a\"b"}},
      {"\"a\\\\\" b", {"a\\", "b"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"/SilentCheck", {"/SilentCheck"}},
  };
  for (const Case& c : cases) {
    // The input line is printed with a failure so the failing case can be seen.
    EXPECT_EQ(win32::SplitCommandLine(c.line), c.args) << c.line;
  }
}

// SetUp takes the working folder from LORVIK_MACHINE_DIR. Each test makes its programs there and
// reads their output back from there.
class ShellExecute : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fs::path(std::getenv("LORVIK_MACHINE_DIR")); }

  // A program that writes its arguments, one a line, and its working folder
  // into "out.txt" of its working folder.
  fs::path MakeProgram(const std::string& name) {
    const fs::path path = dir_ / name;
    // The script writes out.tmp and then renames it. AwaitOutput stops as soon as out.txt exists,
    // so it never reads a half-written file.
    std::ofstream(path) << "#!/bin/sh\n{ printf '%s\\n' \"$@\"; pwd; } > out.tmp && mv out.tmp out.txt\n";
    // owner_all includes execute permission, which the launch needs to run the script.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  std::string AwaitOutput() {
    const fs::path out = dir_ / "out.txt";
    // This polls for up to 1000 × 10 ms, about 10 s. If the file never appears, nothing is read
    // and the result is an empty string.
    for (int i = 0; i < 1000 && !fs::exists(out); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(out);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

// The file is created as "update", yet it is named "update.exe" together with its folder, and the
// launch is expected to find it.
TEST_F(ShellExecute, RunsAnExecutableWithParametersInItsFolder) {
  MakeProgram("update");
  const HINSTANCE result =
      ShellExecuteA(nullptr, "open", "update.exe", "/SilentCheck \"two words\"", dir_.c_str(),
                    SW_SHOWNORMAL);
  EXPECT_GT(Code(result), 32);
  // The quoted "two words" must arrive as one argument. The working folder is compared in
  // canonical form.
  EXPECT_EQ(AwaitOutput(), "/SilentCheck\ntwo words\n" + fs::canonical(dir_).string() + "\n");
  // The intermediate child was reaped and the program is not our child.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  // waitpid(-1) failing with ECHILD means no child is left, whether running or unreaped.
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ShellExecute, FailuresReturnSmallCodesAndStartNothing) {
  const fs::path program = MakeProgram("rescan");
  const std::string missing = (dir_ / "missing.exe").string();
  // A missing file, a null name and an empty name all give SE_ERR_FNF.
  EXPECT_EQ(Code(ShellExecuteA(nullptr, "open", missing.c_str(), nullptr, nullptr, 1)), SE_ERR_FNF);
  EXPECT_EQ(Code(ShellExecuteA(nullptr, nullptr, nullptr, nullptr, nullptr, 0)), SE_ERR_FNF);
  EXPECT_EQ(Code(ShellExecuteA(nullptr, nullptr, "", "", "", 0)), SE_ERR_FNF);
  // A verb other than "open" on a program gives SE_ERR_NOASSOC.
  EXPECT_EQ(Code(ShellExecuteA(nullptr, "print", program.c_str(), nullptr, nullptr, 1)),
            SE_ERR_NOASSOC);
  // An existing program with a working folder that does not exist gives SE_ERR_PNF.
  EXPECT_EQ(Code(ShellExecuteA(nullptr, "open", program.c_str(), nullptr,
                               (dir_ / "nowhere").c_str(), 1)),
            SE_ERR_PNF);

  // A document with nothing to open it with.
  const std::string document = (dir_ / "Help_cn.chm").string();
  std::ofstream(document) << "help";
  // PATH is saved because setenv changes it for the whole process, and later tests need the old
  // value.
  const std::string saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // The "empty" folder under dir_ is never created, so no program to open the document can be
  // found on PATH.
  setenv("PATH", (dir_ / "empty").c_str(), 1);
  EXPECT_EQ(Code(ShellExecuteA(nullptr, "open", document.c_str(), nullptr, nullptr, 1)),
            SE_ERR_NOASSOC);
  setenv("PATH", saved_path.c_str(), 1);

  // Nothing ran: no output file exists and no child is left to reap.
  EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// The file exists and is executable, but its interpreter does not exist, so starting it fails. The
// result must still be an error code of 32 or less.
TEST_F(ShellExecute, ExecutableThatCannotBeExecutedIsAFailure) {
  const fs::path broken = dir_ / "broken";
  std::ofstream(broken) << "#!/nonexistent/interpreter\n";
  fs::permissions(broken, fs::perms::owner_all);
  EXPECT_LE(Code(ShellExecuteA(nullptr, nullptr, broken.c_str(), nullptr, nullptr, 1)), 32);
}

}  // namespace
