// The registry profile of the program.
#include <win32/win32.h>

#include "main/profile.h"

#include <lang/language.h>
#include <lang/locale_language.h>
#include <lang/resource_manager_xml.h>

#include <algorithm>

namespace name_main {
namespace {

// Every section is a subkey of this path under HKEY_CURRENT_USER; the section name is appended
// directly, so the trailing backslash is what separates the two.
constexpr char kRoot[] = "Software\\Lorvik V1.00\\Lorvik\\";
constexpr char kRecent[] = "Recent File List";
constexpr char kSettings[] = "Settings";
constexpr char kCurrentLanguage[] = "Current Language";

// Creates the subkey when it is missing, so reading a fresh profile still gets a key and falls
// back to the default at the value query. Returns null only when creating or opening fails, and
// the caller must close the key it gets.
HKEY OpenSection(const std::string& section) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, (kRoot + section).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

}  // namespace

std::string CProfile::GetString(const std::string& section, const std::string& key,
                                const std::string& def) {
  HKEY handle = OpenSection(section);
  if (handle == nullptr) return def;
  DWORD size = 0;
  DWORD type = 0;
  std::string value = def;
  // The first query passes no buffer and asks only for the size in bytes, which counts a stored
  // terminating null; a value of any type other than REG_SZ keeps the default.
  if (RegQueryValueExA(handle, key.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    std::string data(size, '\0');
    if (RegQueryValueExA(handle, key.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
      // The buffer is exactly the reported size, so the text is cut at the first null; otherwise a
      // stored terminator would stay in the string.
      value = data.substr(0, data.find('\0'));
    }
  }
  RegCloseKey(handle);
  return value;
}

void CProfile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  HKEY handle = OpenSection(section);
  if (handle == nullptr) return;
  // The size counts the terminating null so that it is stored with the text; a failed write is not
  // reported to the caller.
  RegSetValueExA(handle, key.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(handle);
}

INT CProfile::GetInt(const std::string& section, const std::string& key, INT def) {
  HKEY handle = OpenSection(section);
  if (handle == nullptr) return def;
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  INT result = def;
  // A missing value, a type other than REG_DWORD, or data longer than the four-byte buffer makes
  // the query or the type check fail, and def is returned.
  if (RegQueryValueExA(handle, key.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                       &size) == ERROR_SUCCESS &&
      type == REG_DWORD) {
    result = static_cast<INT>(value);
  }
  RegCloseKey(handle);
  return result;
}

void CProfile::WriteInt(const std::string& section, const std::string& key, INT value) {
  HKEY handle = OpenSection(section);
  if (handle == nullptr) return;
  // A negative value is stored as its two's-complement DWORD, and GetInt casts it back, so -1
  // comes back as -1.
  const DWORD data = static_cast<DWORD>(value);
  RegSetValueExA(handle, key.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                 sizeof data);
  RegCloseKey(handle);
}

std::vector<std::string> CProfile::RecentFiles() {
  std::vector<std::string> files;
  // Slots are named File1 up to File<kRecentFileCount>. Missing or empty slots are skipped, so the
  // list is compacted and never holds an empty path.
  for (int i = 1; i <= kRecentFileCount; ++i) {
    std::string path = GetString(kRecent, "File" + std::to_string(i));
    if (!path.empty()) files.push_back(std::move(path));
  }
  return files;
}

void CProfile::WriteRecentFiles(const std::vector<std::string>& files) {
  // Every slot is written. Slots past files.size() get an empty string, which clears entries left
  // over from a longer list; entries of files beyond kRecentFileCount are not stored.
  for (int i = 0; i < kRecentFileCount; ++i) {
    WriteString(kRecent, "File" + std::to_string(i + 1),
                i < static_cast<int>(files.size()) ? files[static_cast<size_t>(i)] : "");
  }
}

// Puts path first as the most recent. Earlier copies of it are removed first, so reopening a file
// does not list it twice, and the list is then cut to kRecentFileCount. With a count of 4,
// {a,b,c,d} plus c gives {c,a,b,d}, and plus e gives {e,a,b,c}.
std::vector<std::string> WithRecentFile(std::vector<std::string> files, const std::string& path) {
  files.erase(std::remove(files.begin(), files.end(), path), files.end());
  files.insert(files.begin(), path);
  if (files.size() > kRecentFileCount) files.resize(kRecentFileCount);
  return files;
}

// With no saved choice (a first start) the locale's language is taken.
UINT CProfile::InstallLanguage() {
  // -1 marks a missing or unreadable value; a saved choice is never -1, because WriteLanguage
  // stores a WORD, which is 0 to 65535.
  constexpr INT kNoChoice = -1;
  const INT saved = GetInt(kSettings, kCurrentLanguage, kNoChoice);
  return name_lang::InstallStartupLanguage(saved == kNoChoice ? name_lang::LanguageOfEnvironment()
                                                              : static_cast<DWORD>(saved));
}

// The WORD widens to INT and is stored as a REG_DWORD in the Settings section.
void CProfile::WriteLanguage(WORD languageId) { WriteInt(kSettings, kCurrentLanguage, languageId); }

}  // namespace name_main
