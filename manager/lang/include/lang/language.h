// The process's language: which language file is installed as the resource
// manager, chosen from the profile at start-up and switched by the language
// commands. Called on the user-interface thread.
#pragma once

#include <win32/types.h>

namespace name_lang {

// The language a profile value ("Settings"/"Current Language") names: 2052
// when its low byte is 4 and its bits above the low ten are 0x800
// (Chinese, sub-language 2), 1033 when its low byte is 9 (English), else 0.
UINT LanguageFromProfile(DWORD value);

// Loads the language file of `langId` (2052 "chinesegb.xml", 1033
// "english.xml") and installs it as the process's resource manager. When
// the file cannot be loaded (or the id is neither) the language in use
// stays and 0 is returned; else 1.
BOOL InstallLanguage(UINT langId);

// Start-up: the language the profile names, else (or when that file does
// not load) Chinese. Returns the language id in use (0 when no file loaded).
UINT InstallStartupLanguage(DWORD profileValue);

// The language id in use: 2052, 1033, or 0 while no file is installed.
UINT CurrentLanguage();

// Closes the installed language file (before the main window closes): every
// request is answered from the built-in resources afterwards.
void CloseLanguage();

}  // namespace name_lang
