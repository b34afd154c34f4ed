// The language resource manager: strings, menus and dialogs from the file
// with the built-in resources behind them per request, the template cache,
// Close, and files that must be refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <res/resource_ids.h>
#include <share/program_folder.h>

#include "lang/resource_manager_xml.h"
#include "lang/resource_xml_writer.h"

namespace {

using name_lang::CXTPResourceManagerXMLEx;
using name_res::BuiltinResources;

// Covers character references (&#10;, &#9;, &amp;), positions separated by blanks or by commas, a
// control without id or style, and a control with a resource id; string 61467, menu 128 and every
// other dialog are absent and must come from the built-in resources.
constexpr const char* kPartial = R"(<?xml version="1.0" encoding="UTF-8"?>
<resource>
  <string id="61466" value="Standard"/>
  <string id="32777" value="Create a new configuration&#10;New"/>
  <menu id="145">
    <menuitem caption="tray">
      <menuitem id="32819" caption="&amp;Show or hide&#9;F2"/>
      <menuitem/>
      <menuitem caption="More"><menuitem id="57665" caption="Exit"/></menuitem>
    </menuitem>
  </menu>
  <dialog id="142" position="0, 0, 250, 139" fontface="DejaVu Sans" fontsize="9" caption="Settings">
    <control class="BUTTON" id="1018" style="0x50010003" position="19 9 200 10" caption="Start at log-in"/>
    <control class="STATIC" position="20,66,105,8" caption="Default"/>
    <control class="STATIC" resource="128" style="3" position="1, 2, 3, 4"/>
  </dialog>
</resource>)";

TEST(LanguageResourceManager, AFileWithSomeResourcesGivesAMixedInterface) {
  auto manager = CXTPResourceManagerXMLEx::FromText(kPartial);
  ASSERT_TRUE(manager->IsLoaded());
  EXPECT_EQ(manager->LoadString(61466), "Standard");
  EXPECT_EQ(manager->LoadString(32777), "Create a new configuration\nNew");
  // 61467 is not in the file, so the built-in text comes back.
  EXPECT_EQ(manager->LoadString(61467), BuiltinResources().LoadString(61467));  // "菜单栏"
  // Id 1 is in neither source and yields an empty text.
  EXPECT_EQ(manager->LoadString(1), "");

  // The "tray" item has children, so it is a pop-up; its bare <menuitem/> child has id 0 and no
  // children and becomes a separator.
  const auto tray = manager->LoadMenu(145);
  ASSERT_TRUE(tray);
  ASSERT_EQ(tray->items.size(), 1u);
  const auto& entries = tray->items[0].children;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, 32819u);
  EXPECT_EQ(entries[0].text, "&Show or hide\tF2");
  EXPECT_TRUE(entries[1].IsSeparator());
  EXPECT_TRUE(entries[2].IsPopup());
  EXPECT_EQ(entries[2].children[0].id, 57665u);
  // Menu 128 is absent from the file, so its shape matches the built-in one.
  EXPECT_EQ(manager->LoadMenu(128)->items.size(), BuiltinResources().LoadMenu(128)->items.size());
}

TEST(LanguageResourceManager, DialogsAreBuiltOnceWithEveryAttributeAndDefault) {
  auto manager = CXTPResourceManagerXMLEx::FromText(kPartial);
  const auto* dialog = manager->LoadDialogTemplate(142);
  ASSERT_NE(dialog, nullptr);
  // The same pointer on a second request shows the template is built once and cached.
  EXPECT_EQ(manager->LoadDialogTemplate(142), dialog);
  EXPECT_EQ(dialog->caption, "Settings");
  EXPECT_EQ(dialog->cx, 250);
  EXPECT_EQ(dialog->fontName, "DejaVu Sans");
  ASSERT_EQ(dialog->controls.size(), 3u);
  const auto& box = dialog->controls[0];
  EXPECT_EQ(box.windowClass, "BUTTON");
  EXPECT_EQ(box.id, 1018u);
  EXPECT_EQ(box.style, 0x50010003u);
  EXPECT_EQ(box.cx, 200);
  EXPECT_EQ(box.text, "Start at log-in");
  // This label has no id and no style, so both defaults apply: id -1 masked to 16 bits gives
  // 0xFFFF.
  const auto& label = dialog->controls[1];
  EXPECT_EQ(label.id, 0xFFFFu);          // default -1
  EXPECT_EQ(label.style, 0x50020000u);   // default style
  EXPECT_EQ(dialog->controls[2].resource, 128u);
  // Dialogs the file lacks come from the built-in resources.
  EXPECT_EQ(manager->LoadDialogTemplate(name_res::IDD_PROGRESS),
            BuiltinResources().LoadDialogTemplate(name_res::IDD_PROGRESS));
}

TEST(LanguageResourceManager, AfterCloseEveryRequestIsAnsweredBuiltIn) {
  auto manager = CXTPResourceManagerXMLEx::FromText(kPartial);
  // The inequality proves dialog 142 was built from the file before Close.
  ASSERT_NE(manager->LoadDialogTemplate(142), BuiltinResources().LoadDialogTemplate(142));
  manager->Close();
  EXPECT_FALSE(manager->IsLoaded());
  EXPECT_EQ(manager->LoadString(61466), BuiltinResources().LoadString(61466));
  // Menu 145 is compared by its pop-up's entry count, since LoadMenu returns a copy.
  EXPECT_EQ(manager->LoadMenu(145)->items[0].children.size(),
            BuiltinResources().LoadMenu(145)->items[0].children.size());
  EXPECT_EQ(manager->LoadDialogTemplate(142), BuiltinResources().LoadDialogTemplate(142));
}

TEST(LanguageResourceManager, MalformedFilesAreRefusedWhole) {
  // deep is 200000 unmatched '<' and nested 100000 unclosed menuitems; neither may load.
  const std::string deep = std::string(200000, '<') + "resource>";
  std::string nested = "<resource><menu id=\"145\">";
  for (int i = 0; i < 100000; ++i) nested += "<menuitem caption=\"x\">";
  const std::string cases[] = {
      "",
      "not xml at all \x01\x02\xff",
      "<resource><string id=\"61466\" value=\"Standard\"/>",  // truncated
      "<other><string id=\"61466\" value=\"Standard\"/></other>",
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
      "<resource><string id=\"61466\" value=\"&b;&b;&b;\"/>",
      deep,
      nested,
  };
  // Each text must leave the manager unloaded, with strings and dialogs answered from the built-in
  // resources.
  for (const std::string& text : cases) {
    auto manager = CXTPResourceManagerXMLEx::FromText(text);
    EXPECT_FALSE(manager->IsLoaded()) << text.substr(0, 60);
    EXPECT_EQ(manager->LoadString(61466), BuiltinResources().LoadString(61466));
    EXPECT_EQ(manager->LoadDialogTemplate(142), BuiltinResources().LoadDialogTemplate(142));
  }
  // A file that cannot be opened leaves the manager unloaded too.
  CXTPResourceManagerXMLEx missing("/nonexistent/language/english.xml");
  EXPECT_FALSE(missing.IsLoaded());
}

TEST(LanguageResourceManager, ABadElementFallsBackForThatRequestOnly) {
  // Menu 139 nests 21 menuitems; the call for items at depth 9 returns false, so the whole menu
  // falls back.
  std::string nested = "<menu id=\"139\">";
  for (int i = 0; i < 20; ++i) nested += "<menuitem caption=\"x\">";
  nested += "<menuitem id=\"1\" caption=\"leaf\"/>";
  for (int i = 0; i < 20; ++i) nested += "</menuitem>";
  nested += "</menu>";
  // Menu 145 has an 11-digit id, longer than ParseNumber accepts; dialog 142 has three position
  // numbers, 137 a control style "fast", 100 a width of 99999 above 32767. Each fails its own
  // build only.
  const std::string text = "<resource>" + nested +
                           R"(<menu id="145"><menuitem id="99999999999" caption="x"/></menu>
    <dialog id="142" position="0, 0, 250" caption="three numbers"/>
    <dialog id="137" position="0, 0, 524, 295"><control position="1, 2, 3, 4" style="fast"/></dialog>
    <dialog id="100" position="0, 0, 99999, 1"/>
    <string id="61466" value="Standard"/>
    <string id="61466" value="second"/>
    <string id="x" value="no id"/></resource>)";
  // Bad elements do not stop the file from loading; only their own requests fall back.
  auto manager = CXTPResourceManagerXMLEx::FromText(text);
  ASSERT_TRUE(manager->IsLoaded());
  // The second element with 61466 is ignored and id "x" is never indexed.
  EXPECT_EQ(manager->LoadString(61466), "Standard");  // the first element with the id
  for (UINT menu : {139u, 145u}) {
    EXPECT_EQ(manager->LoadMenu(menu)->items.size(), BuiltinResources().LoadMenu(menu)->items.size());
  }
  for (UINT dialog : {100u, 137u, 142u}) {
    EXPECT_EQ(manager->LoadDialogTemplate(dialog), BuiltinResources().LoadDialogTemplate(dialog));
  }
}

TEST(LanguageResourceManager, TheBuiltInResourcesWrittenAsAFileReadBackTheSame) {
  // The writer's output read back must reproduce each built-in string and every control field.
  auto manager = CXTPResourceManagerXMLEx::FromText(name_lang::BuiltinResourcesAsXml());
  ASSERT_TRUE(manager->IsLoaded());
  const auto& builtin = BuiltinResources();
  for (UINT id : name_res::BuiltinStringIds()) EXPECT_EQ(manager->LoadString(id), builtin.LoadString(id));
  for (UINT id : name_res::BuiltinDialogIds()) {
    const auto* read = manager->LoadDialogTemplate(id);
    const auto* original = builtin.LoadDialogTemplate(id);
    // The inequality proves the dialog came from the text, not the built-in fallback.
    ASSERT_NE(read, original);
    EXPECT_EQ(read->caption, original->caption);
    ASSERT_EQ(read->controls.size(), original->controls.size());
    for (std::size_t i = 0; i < read->controls.size(); ++i) {
      const auto& a = read->controls[i];
      const auto& b = original->controls[i];
      EXPECT_EQ(std::tie(a.windowClass, a.text, a.id, a.x, a.y, a.cx, a.cy, a.style, a.resource),
                std::tie(b.windowClass, b.text, b.id, b.x, b.y, b.cx, b.cy, b.style, b.resource));
    }
  }
  for (UINT id : name_res::BuiltinMenuIds()) {
    // Menus are compared only by their top-level item count.
    EXPECT_EQ(manager->LoadMenu(id)->items.size(), builtin.LoadMenu(id)->items.size());
  }
}

// The path is program folder + "language/" + the name, with no separator added.
TEST(LanguageResourceManager, LanguageFilesLiveInTheLanguageFolderBesideTheProgram) {
  EXPECT_EQ(name_lang::LanguageFilePath("english.xml"),
            name_share::GetProgramFolder() + "language/english.xml");
}

}  // namespace
