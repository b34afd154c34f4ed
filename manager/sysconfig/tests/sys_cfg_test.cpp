// "syscfg.ini": CSysCfg's defaults, its save and the Run value, and the
// update schedule with the clock given by the test.
#include <gtest/gtest.h>

#include <testing/registry_values.h>

#include <share/program_folder.h>
#include <sysconfig/sys_cfg.h>
#include <win32/errors.h>
#include <win32/registry.h>
#include <win32/system_info.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace name_sysconfig {
namespace {

class SysFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = (std::filesystem::path(std::getenv("LORVIK_MACHINE_DIR")) / "program").string() + "/";
    std::filesystem::create_directories(folder);
    // Each test starts without the file and the Run key (also when repeated
    // in one process).
    std::filesystem::remove(folder + "syscfg.ini");
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
  }
  void Write(const std::string& text) { std::ofstream(folder + "syscfg.ini") << text; }
  std::string Read() {
    std::ifstream in(folder + "syscfg.ini");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string folder;
};

constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string RunValue() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string name = std::string(path).substr(name_share::GetProgramFolder().size());
  return lorvik_testing::RegistryText(HKEY_LOCAL_MACHINE, kRunKey, name).value_or("<none>");
}

TEST_F(SysFile, DefaultsThenSaveInOrderWithTheRunValueFollowingAutoOpen) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  RegCloseKey(key);
  {
    CSysCfg settings(folder);
    EXPECT_EQ(settings.AutoOpen, 0);
    EXPECT_EQ(settings.AutoRun, 0);
    EXPECT_EQ(settings.AutoMin, 0);
    EXPECT_EQ(settings.DefaultFile, "");
    settings.AutoOpen = 1;
    settings.DefaultFile = "/home/op/默认.lorvk";
  }
  EXPECT_EQ(Read(), "[General]\nAutoRun=0\nAutoOpen=1\nDefaultFile=/home/op/默认.lorvk\nAutoMin=0\n");
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  EXPECT_EQ(RunValue(), path);
  {
    CSysCfg settings(folder);
    EXPECT_EQ(settings.AutoOpen, 1);
    EXPECT_EQ(settings.DefaultFile, "/home/op/默认.lorvk");
    settings.AutoOpen = 0;
  }
  EXPECT_EQ(RunValue(), "<none>");
}

TEST_F(SysFile, FlagsKeepTheirValueAndLongPathsAreCut) {
  Write("[general]\nautomin=2\nAutoRun=258\nDefaultFile=" + std::string(300, 'p') +
        "\n[Update]\nTime=5\n");
  CSysCfg settings(folder);
  EXPECT_EQ(settings.AutoMin, 2);
  EXPECT_EQ(settings.AutoRun, 2);  // kept in 8 bits
  EXPECT_EQ(settings.DefaultFile, std::string(259, 'p'));
}

TEST_F(SysFile, UpdateChecksAreDueOnceADay) {
  name_share::CControlIni ini;
  ini.SetPath(folder + "syscfg.ini");
  const LONGLONG start = 1'700'000'000;
  const struct {
    LONGLONG now;
    BOOL due;
  } steps[] = {
      {start, TRUE},              // no key yet
      {start + 86400, FALSE},     // within a day
      {start + 86401, TRUE},      // a day and one second later
      {start - 1000, FALSE},      // the clock set back: the stored time is in the future
      {start + 86401 + 86400, FALSE},
      {start + 86401 + 86401, TRUE},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(CheckUpdateDue(ini, step.now), step.due) << step.now - start;
  }
  INT stored = 0;
  ini.ReadInt("Update", "Time", stored, FALSE, 0);
  EXPECT_EQ(stored, start + 2 * 86401);
  // Times past 2038 are kept as their low 32 bits, read back sign-extended.
  const LONGLONG late = 0x1'0000'0000LL + 100;
  EXPECT_TRUE(CheckUpdateDue(ini, late));
  ini.ReadInt("Update", "Time", stored, FALSE, 0);
  EXPECT_EQ(stored, 100);
}

}  // namespace
}  // namespace name_sysconfig
