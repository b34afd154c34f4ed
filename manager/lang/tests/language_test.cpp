// Choosing and switching the process's language.
#include <gtest/gtest.h>

#include <res/resource_ids.h>
#include <res/resource_manager.h>

#include "lang/language.h"
#include "lang/locale_language.h"
#include "lang/resource_manager_xml.h"

namespace {

using namespace name_lang;

// Traced: 0x0804 keeps 0x800 above the low ten bits with low byte 4, so Chinese; 0x0404 keeps
// 0x400, so 0; 0x0809 has low byte 9, so English; 0x0407 and 0 match neither.
TEST(Language, TheProfileValueNamesALanguageByItsLowBitsAsGiven) {
  const struct {
    DWORD value;
    UINT lang;
  } cases[] = {{2052, kLangChinese}, {0x0804, kLangChinese}, {0x0404, 0},  // traditional Chinese
               {1033, kLangEnglish}, {0x0809, kLangEnglish}, {0, 0}, {0x0407, 0}};
  for (const auto& c : cases) EXPECT_EQ(LanguageFromProfile(c.value), c.lang) << c.value;
}

// The first set, non-empty variable of LC_ALL, LC_MESSAGES and LANG decides, and only its first
// two letters count.
TEST(Language, TheLocaleOfMessagesGivesChineseForZhAndEnglishOtherwise) {
  const struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    UINT expected;
  } cases[] = {
      {nullptr, nullptr, "zh_CN.UTF-8", kLangChinese},
      {nullptr, nullptr, "en_US.UTF-8", kLangEnglish},
      {nullptr, nullptr, nullptr, kLangEnglish},        // no locale at all
      {nullptr, nullptr, "C.UTF-8", kLangEnglish},
      {"", "zh_TW", "en_GB", kLangChinese},            // an empty variable is passed over
      {"en_US", "zh_CN", "zh_CN", kLangEnglish},       // LC_ALL decides first
      {nullptr, "de_DE", "zh_CN", kLangEnglish},       // then LC_MESSAGES
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageFromLocale(c.lcAll, c.lcMessages, c.lang), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

// Needs both shipped files in the language folder; the calls run in order and each checks the
// state the previous one left.
TEST(Language, SwitchingInstallsTheFileAndCloseFallsBackToBuiltIn) {
  // 0x0407 maps to no language, so the Chinese file is installed in its place.
  EXPECT_EQ(InstallStartupLanguage(0x0407), kLangChinese);  // German: Chinese instead
  EXPECT_EQ(name_res::XTPResourceManager().LoadString(name_res::IDS_RESULT_OK), "成功");
  ASSERT_TRUE(InstallLanguage(kLangEnglish));
  EXPECT_EQ(CurrentLanguage(), kLangEnglish);
  EXPECT_EQ(name_res::XTPResourceManager().LoadString(name_res::IDS_TOOLBAR_TITLE), "Standard");
  // 1041 has no file name, so InstallLanguage returns 0 before touching the installed manager.
  EXPECT_FALSE(InstallLanguage(1041));  // no such file: English stays
  EXPECT_EQ(CurrentLanguage(), kLangEnglish);
  EXPECT_EQ(name_res::XTPResourceManager().LoadMenu(name_res::IDR_TRAY)->items[0].children[0].text,
            "Show/hide main window");
  // Close keeps the manager installed but empty, so requests now get the built-in text.
  CloseLanguage();
  EXPECT_EQ(name_res::XTPResourceManager().LoadString(name_res::IDS_TOOLBAR_TITLE), "标准");
}

}  // namespace
