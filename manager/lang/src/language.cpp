// The installed language resource manager, owned here for the process.
#include "lang/language.h"

#include <memory>

#include "lang/resource_manager_xml.h"

namespace name_lang {
namespace {

// langId stays 0 until an install succeeds.
struct Installed {
  std::unique_ptr<CXTPResourceManagerXMLEx> manager;
  UINT langId = 0;
};

Installed& Current() {
  static Installed installed;
  return installed;
}

const char* FileOf(UINT langId) {
  if (langId == kLangChinese) return kChineseFile;
  if (langId == kLangEnglish) return kEnglishFile;
  return nullptr;
}

}  // namespace

UINT LanguageFromProfile(DWORD value) {
  // 0x0804 has low byte 4, and clearing its low ten bits leaves 0x800, so Chinese; 0x0404 leaves
  // 0x400 and gives 0.
  if ((value & 0xFF) == 4 && (value & ~DWORD{0x3FF}) == 0x800) return kLangChinese;
  if ((value & 0xFF) == 9) return kLangEnglish;
  return 0;
}

BOOL InstallLanguage(UINT langId) {
  const char* file = FileOf(langId);
  if (file == nullptr) return 0;
  auto manager = std::make_unique<CXTPResourceManagerXMLEx>(LanguageFilePath(file));
  if (!manager->IsLoaded()) return 0;
  Installed& current = Current();
  // The new manager is made current before the move below destroys the old one, so the global
  // pointer never names a freed manager; a failed load above keeps the old language.
  name_res::SetResourceManager(manager.get());
  current.manager = std::move(manager);
  current.langId = langId;
  return 1;
}

UINT InstallStartupLanguage(DWORD profileValue) {
  const UINT wanted = LanguageFromProfile(profileValue);
  // If Chinese fails too, langId keeps its previous value, which is 0 on a first start.
  if (wanted == 0 || !InstallLanguage(wanted)) InstallLanguage(kLangChinese);
  return Current().langId;
}

UINT CurrentLanguage() { return Current().langId; }

void CloseLanguage() {
  Installed& current = Current();
  // The manager stays installed and langId unchanged; only its file content is dropped.
  if (current.manager) current.manager->Close();
}

}  // namespace name_lang
