// Private profile file functions on top of ProfileText.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "profile_cache.h"
#include "profile_text.h"
#include "win32/handle_table.h"
#include "win32/profile.h"
#include "win32/profile_batch.h"

namespace {

// Serialises the read-modify-write of profile writes within the process.
// Never destroyed: a global object may write its settings at exit.
std::mutex& WriteMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// A list of names, each zero-terminated, the list closed by one more zero.
// When it does not fit, the list is cut and the result is size - 2, as on
// Windows.
DWORD CopyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
  std::string list;
  for (const auto& name : names) {
    list += name;
    list += '\0';
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  if (list.size() + 1 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return static_cast<DWORD>(list.size());
  }
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

DWORD CopyValue(const std::string& value, LPSTR buffer, DWORD size) {
  const std::size_t copied = std::min<std::size_t>(value.size(), size - 1);
  std::memcpy(buffer, value.data(), copied);
  buffer[copied] = '\0';
  return static_cast<DWORD>(copied);
}

std::string DefaultText(LPCSTR default_value) {
  std::string text = default_value != nullptr ? default_value : "";
  text.erase(text.find_last_not_of(" \t") + 1);
  return text;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                               DWORD size, LPCSTR file) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  const auto profile = win32::LoadProfile(file);
  if (section == nullptr) {
    return CopyList(profile->text.SectionNames(), buffer, size);
  }
  if (key == nullptr) {
    return CopyList(profile->text.KeyNames(section), buffer, size);
  }
  const auto value = profile->index.find(win32::ProfileText::LookupKey(section, key));
  const bool found = value != profile->index.end();
  SetLastError(found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  return CopyValue(found ? value->second : DefaultText(default_value), buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file) {
  if (section == nullptr || key == nullptr) {
    return static_cast<UINT>(default_value);
  }
  const auto profile = win32::LoadProfile(file);
  const auto found = profile->index.find(win32::ProfileText::LookupKey(section, key));
  const std::optional<std::string> value =
      found != profile->index.end() ? std::optional<std::string>(found->second) : std::nullopt;
  if (!value || value->empty()) {
    return static_cast<UINT>(default_value);
  }
  const bool hex = value->size() > 2 && (*value)[0] == '0' && ((*value)[1] | 0x20) == 'x';
  if (hex) {
    return static_cast<UINT>(std::strtoul(value->c_str() + 2, nullptr, 16));
  }
  const long number = std::strtol(value->c_str(), nullptr, 10);
  return static_cast<UINT>(static_cast<INT>(number));
}

namespace {

// Reads the file, applies `edit` to its text and replaces the file when the
// text changed; the read-modify-write is serialised within the process.
template <typename Edit>
BOOL EditProfileFile(LPCSTR file, Edit edit) {
  std::lock_guard lock(WriteMutex());
  const auto text = win32::ReadWholeFile(file);
  std::error_code error;
  if (!text && std::filesystem::exists(file, error)) {
    // Writing now would replace content we could not read.
    return win32::Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  win32::ProfileText profile(text.value_or(std::string()));
  edit(profile);
  const std::string updated = profile.Text();
  if (text ? updated == *text : updated.empty()) {
    return TRUE;
  }
  if (!win32::WriteFileAtomically(file, updated)) {
    return win32::Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  return TRUE;
}

}  // namespace

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (section == nullptr || file == nullptr || *file == '\0') {
    return win32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  return EditProfileFile(file, [&](win32::ProfileText& profile) {
    if (key == nullptr) {
      profile.DeleteSection(section);
    } else if (value == nullptr) {
      profile.DeleteKey(section, key);
    } else {
      profile.Set(section, key, value);
    }
  });
}

namespace win32 {

BOOL WritePrivateProfileBatch(LPCSTR file, const std::vector<ProfileWrite>& writes) {
  if (file == nullptr || *file == '\0') {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  return EditProfileFile(file, [&](ProfileText& profile) { profile.SetMany(writes); });
}

}  // namespace win32
