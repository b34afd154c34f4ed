// The shipped language files: each loads, defines every string, menu and
// dialog the manager has built in, keeps the command ids, control ids and
// format conversions of the built-in resources, and English has no Chinese
// text left in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include <res/resource_ids.h>
#include <res/resource_manager.h>
#include <share/program_folder.h>
#include <sysconfig/dev_types.h>

#include "lang/resource_manager_xml.h"

namespace {

using name_lang::CXTPResourceManagerXMLEx;
using name_res::BuiltinResources;
using name_res::MenuItem;

// The printf conversions of a text ("%%" skipped).
std::string Conversions(const std::string& text) {
  std::string kinds;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (text[i + 1] != '%') kinds += text[i + 1];
    ++i;
  }
  return kinds;
}

bool HasCjk(const std::string& text) {
  // Lead bytes 0xE3..0xE9 start the CJK blocks in UTF-8, 0xEF the full-width punctuation.
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0xE3 && byte <= 0xE9) || byte == 0xEF;
  });
}

void CollectIds(const std::vector<MenuItem>& items, std::multiset<UINT>& ids) {
  for (const auto& item : items) {
    ids.insert(item.id);
    CollectIds(item.children, ids);
  }
}

void ForEachText(const std::vector<MenuItem>& items, const std::function<void(const std::string&)>& f) {
  for (const auto& item : items) {
    f(item.text);
    ForEachText(item.children, f);
  }
}

class LanguageFile : public testing::TestWithParam<const char*> {
 protected:
  LanguageFile() : manager(name_lang::LanguageFilePath(GetParam())) {}
  bool English() const { return std::string(GetParam()) == name_lang::kEnglishFile; }
  CXTPResourceManagerXMLEx manager;
};

TEST_P(LanguageFile, DefinesEveryStringWithTheBuiltInConversions) {
  ASSERT_TRUE(manager.IsLoaded());
  for (UINT id : name_res::BuiltinStringIds()) {
    const std::string text = manager.LoadString(id);
    EXPECT_FALSE(text.empty()) << id;
    EXPECT_EQ(Conversions(text), Conversions(BuiltinResources().LoadString(id))) << id;
    if (English()) {
      EXPECT_FALSE(HasCjk(text)) << id << " " << text;
    }
  }
  EXPECT_FALSE(manager.LoadString(32825).empty()) << "the success suffix of the log";
}

TEST_P(LanguageFile, MenusKeepTheBuiltInCommands) {
  for (UINT id : name_res::BuiltinMenuIds()) {
    const auto builtin = BuiltinResources().LoadMenu(id);
    const auto menu = manager.LoadMenu(id);
    std::multiset<UINT> want, got;
    CollectIds(builtin->items, want);
    CollectIds(menu->items, got);
    EXPECT_EQ(got, want) << id;
    if (English()) {
      ForEachText(menu->items, [&](const std::string& text) { EXPECT_FALSE(HasCjk(text)) << text; });
    }
  }
}

TEST_P(LanguageFile, DialogsKeepTheBuiltInControls) {
  for (UINT id : name_res::BuiltinDialogIds()) {
    const auto* builtin = BuiltinResources().LoadDialogTemplate(id);
    const auto* dialog = manager.LoadDialogTemplate(id);
    ASSERT_NE(dialog, builtin) << "dialog " << id << " is not in the file";
    std::multiset<std::pair<UINT, std::string>> want, got;
    for (const auto& c : builtin->controls) want.insert({c.id, c.windowClass});
    for (const auto& c : dialog->controls) {
      got.insert({c.id, c.windowClass});
      if (English()) {
        EXPECT_FALSE(HasCjk(c.text)) << id << " " << c.text;
      }
    }
    EXPECT_EQ(got, want) << id;
    if (English()) {
      EXPECT_FALSE(HasCjk(dialog->caption)) << dialog->caption;
    }
  }
}

// English names every card type of the shipped "devtype.ini"; Chinese
// leaves them to the file, whose names are Chinese.
TEST_P(LanguageFile, EnglishNamesEveryShippedCardType) {
  const auto types = name_sysconfig::LoadDevTypes(name_share::GetProgramFolder() + "devtype.ini");
  ASSERT_GE(types.size(), 5u);
  for (const auto& type : types) {
    const std::string name = manager.LoadString(name_res::IDS_DEVTYPE_NAME_BASE + type.code);
    if (English()) {
      EXPECT_FALSE(name.empty()) << int{type.code};
      EXPECT_FALSE(HasCjk(name)) << name;
    } else {
      EXPECT_EQ(name, "") << int{type.code};
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shipped, LanguageFile,
                         testing::Values(name_lang::kChineseFile, name_lang::kEnglishFile));

}  // namespace
