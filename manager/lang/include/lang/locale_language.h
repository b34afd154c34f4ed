// The language a first start takes when the user has chosen none: the
// locale's, from the environment as the C library reads it.
#pragma once

#include <win32/types.h>

namespace name_lang {

// The first of `lcAll`, `lcMessages` and `lang` that is set and not empty
// names the locale of messages: one starting with "zh" gives Chinese
// (2052), any other (or none) English (1033).
UINT LanguageFromLocale(const char* lcAll, const char* lcMessages, const char* lang);

// LanguageFromLocale of this process's LC_ALL, LC_MESSAGES and LANG.
UINT LanguageOfEnvironment();

}  // namespace name_lang
