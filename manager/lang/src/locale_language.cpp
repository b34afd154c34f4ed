// The locale's language.
#include "lang/locale_language.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "lang/resource_manager_xml.h"

namespace name_lang {

UINT LanguageFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* name : {lcAll, lcMessages, lang}) {
    // Null and empty variables are passed over, so an empty LC_ALL lets LC_MESSAGES decide.
    if (name == nullptr || *name == '\0') continue;
    // Only the first set variable counts: "zh_TW" gives Chinese, "C.UTF-8" English.
    return std::strncmp(name, "zh", 2) == 0 ? kLangChinese : kLangEnglish;
  }
  return kLangEnglish;
}

UINT LanguageOfEnvironment() {
  return LanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace name_lang
