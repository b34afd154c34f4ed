// CXTPResourceManagerXMLEx: the language resource manager. It answers
// requests for texts, menus and dialog templates from a language file in
// XML and falls back to the built-in resources, per request, for anything
// the file lacks or that cannot be built.
//
//   <resource>
//     <string id="32777" value="Create a new configuration&#10;New"/>
//     <menu id="145"><menuitem caption="tray"><menuitem id="32819" caption="Show"/>
//       <menuitem/>...</menuitem></menu>
//     <dialog id="142" position="0, 0, 234, 139" fontface="SimSun" fontsize="9"
//             caption="System settings">
//       <control class="BUTTON" id="1018" style="3" position="19, 9, 108, 10" caption="..."/>
//     </dialog>
//   </resource>
//
// A menuitem with children is a pop-up; one with id 0 and no children a
// separator. Numbers are decimal or 0x-hexadecimal; "position" is x, y,
// width, height in dialog units.
#pragma once

#include <win32/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <res/resource_manager.h>

namespace name_lang {

// Language ids and their files.
inline constexpr UINT kLangChinese = 2052;
inline constexpr UINT kLangEnglish = 1033;
inline constexpr const char* kChineseFile = "chinesegb.xml";
inline constexpr const char* kEnglishFile = "english.xml";
// Larger files are refused (the shipped ones are a few tens of kilobytes).
inline constexpr std::size_t kMaxLanguageFileBytes = 4u << 20;

// Program folder + "language/" + `fileName`.
std::string LanguageFilePath(const std::string& fileName);

class CXTPResourceManagerXMLEx final : public name_res::IResourceManager {
 public:
  // Reads and parses the language file at `path`; IsLoaded() tells whether
  // that worked (a missing, oversized or malformed file: every request is
  // answered from the built-in resources).
  explicit CXTPResourceManagerXMLEx(const std::string& path);
  // The same from the file's text (tests and the fuzz target).
  static std::unique_ptr<CXTPResourceManagerXMLEx> FromText(std::string_view xml);
  ~CXTPResourceManagerXMLEx() override;
  CXTPResourceManagerXMLEx(const CXTPResourceManagerXMLEx&) = delete;
  CXTPResourceManagerXMLEx& operator=(const CXTPResourceManagerXMLEx&) = delete;

  std::string LoadString(UINT id) const override;
  std::optional<name_res::MenuTemplate> LoadMenu(UINT id) const override;
  // Built from the file once per id and kept until Close.
  const name_res::DialogTemplate* LoadDialogTemplate(UINT id) const override;
  // Releases the document and the built templates; from then on every
  // request is answered from the built-in resources.
  void Close();

  BOOL IsLoaded() const { return m_loaded; }

 private:
  CXTPResourceManagerXMLEx();
  void Parse(std::string_view xml);

  struct Document;
  std::unique_ptr<Document> m_doc;
  BOOL m_loaded = 0;
  mutable std::unordered_map<UINT, std::unique_ptr<name_res::DialogTemplate>> m_templates;
};

}  // namespace name_lang
