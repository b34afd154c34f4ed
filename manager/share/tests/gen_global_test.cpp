// CGenGlobal's message boxes and texts by id; the program folder helpers.
#include <gtest/gtest.h>

#include <testing/registry_values.h>

#include <share/gen_global.h>
#include <share/program_folder.h>
#include <win32/errors.h>
#include <win32/registry.h>
#include <win32/system_info.h>

#include <scripted_window_layer.h>

namespace name_share {
namespace {

// Style 0 takes the kind's icon; a nonzero style replaces it whole. So MB_YESNOCANCEL |
// MB_ICONQUESTION shows 0x23 (3 | 0x20), and MB_OK, being 0, still gets the icon.
TEST(MsgBox, KindsGiveCaptionAndDefaultStyleAndAStyleReplacesIt) {
  testing_layer::ScriptedWindowLayer layer;
  testing_layer::Global global(layer);
  const struct {
    INT kind;
    UINT style;
    const char* caption;
    UINT shown;
  } cases[] = {
      {0, 0, "Information", MB_ICONINFORMATION},
      {1, 0, "Warning", MB_ICONQUESTION},
      {2, 0, "Error", MB_ICONERROR},
      {1, MB_YESNOCANCEL | MB_ICONQUESTION, "Warning", 0x23},
      {0, MB_OK, "Information", MB_ICONINFORMATION},
  };
  for (const auto& c : cases) {
    layer.boxes.clear();
    // The scripted answer is what MsgBox returns.
    layer.answer = IDYES;
    EXPECT_EQ(global.MsgBox(nullptr, "text", c.kind, c.style), IDYES);
    ASSERT_EQ(layer.boxes.size(), 1u);
    EXPECT_EQ(layer.boxes[0].caption, c.caption);
    EXPECT_EQ(layer.boxes[0].style, c.shown);
    EXPECT_EQ(layer.boxes[0].text, "text");
  }
  layer.boxes.clear();
  // Kinds 3 and -1 return 0 and show no box.
  EXPECT_EQ(global.MsgBox(nullptr, "text", 3, 0), 0);
  EXPECT_EQ(global.MsgBox(nullptr, "text", -1, 0), 0);
  EXPECT_TRUE(layer.boxes.empty());
}

TEST(MsgBox, IdTextsComeFromTheStringTable) {
  testing_layer::ScriptedWindowLayer layer;
  layer.strings[61474] = "保存当前配置失败";
  testing_layer::Global global(layer);
  // Both the box and the information line take their text from the string table by id.
  global.MsgBoxId(nullptr, 61474, kMsgError);
  global.AddInfoLineId(61474, FALSE, TRUE, 0);
  ASSERT_EQ(layer.boxes.size(), 1u);
  EXPECT_EQ(layer.boxes[0].text, "保存当前配置失败");
  EXPECT_EQ(global.lines, std::vector<std::string>{"保存当前配置失败"});
}

// The Run key that SetRunAtStartup opens under HKLM.
constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Tells a missing key from a missing value, since the test checks both states.
std::string RunValue(const std::string& name) {
  if (!lorvik_testing::RegistryKeyExists(HKEY_LOCAL_MACHINE, kRunKey)) {
    return "<no key>";
  }
  return lorvik_testing::RegistryText(HKEY_LOCAL_MACHINE, kRunKey, name).value_or("<none>");
}

TEST(ProgramFolder, IsTheProgramsFolderAndTheRunValueFollowsTheFlag) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string program = path;
  const std::string folder = GetProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The folder must be a prefix of the program path; the rest is the value name that
  // SetRunAtStartup uses.
  EXPECT_EQ(program.rfind(folder, 0), 0u);
  const std::string name = program.substr(folder.size());

  // Deleting the key first starts the test from a known state, whatever an earlier run left.
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, kRunKey);  // left by a run before
  // SetRunAtStartup never creates the key, so nothing is written while it is absent.
  SetRunAtStartup(TRUE);  // no Run key: nothing changes
  EXPECT_EQ(RunValue(name), "<no key>");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // With the key present, TRUE writes the program path and FALSE removes the value while the key
  // stays.
  SetRunAtStartup(TRUE);
  EXPECT_EQ(RunValue(name), program);
  SetRunAtStartup(FALSE);
  EXPECT_EQ(RunValue(name), "<none>");
}

}  // namespace
}  // namespace name_share
