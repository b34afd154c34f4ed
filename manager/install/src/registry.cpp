// CRegistry over the platform's registry calls.
#include "install/registry.h"

#include <win32/errors.h>

namespace name_install {

namespace {

// Only predefined roots are exempt from closing, so a CRegistry built on HKEY_LOCAL_MACHINE never
// closes the root.
bool IsRoot(HKEY key) { return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER; }

}  // namespace

BOOL CRegistry::Open(LPCSTR subKey) {
  HKEY opened = nullptr;
  // The new key is opened relative to the current one, so the current key is closed only after
  // that succeeds; on failure it stays open and current.
  if (m_key == nullptr || RegOpenKeyExA(m_key, subKey, 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) {
    return FALSE;
  }
  Close();
  m_key = opened;
  return TRUE;
}

BOOL CRegistry::Create(LPCSTR path) {
  HKEY created = nullptr;
  const LONG status =
      m_key == nullptr ? static_cast<LONG>(ERROR_INVALID_HANDLE)
                       : RegCreateKeyExA(m_key, path, 0, nullptr, REG_OPTION_VOLATILE,
                                         KEY_ALL_ACCESS, nullptr, &created, nullptr);
  // Closed whatever the outcome, which is why a failed Create leaves no key and later writes
  // return 0.
  Close();
  if (status != ERROR_SUCCESS) {
    return FALSE;
  }
  m_key = created;
  return TRUE;
}

void CRegistry::Close() {
  if (m_key != nullptr && !IsRoot(m_key)) {
    RegCloseKey(m_key);
  }
  m_key = nullptr;
}

BOOL CRegistry::ReadString(LPCSTR name, std::string& text) const {
  // Only 199 bytes are offered, so the last byte stays zero and the text ends even when the stored
  // string has no terminator; a longer value fails and returns 0.
  char buffer[200] = {};
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  if (m_key == nullptr || RegQueryValueExA(m_key, name, nullptr, &type,
                                           reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) {
    return FALSE;
  }
  text.assign(buffer);
  return TRUE;
}

BOOL CRegistry::WriteString(LPCSTR name, const std::string& text) const {
  return m_key != nullptr &&
         RegSetValueExA(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

BOOL CRegistry::WriteDword(LPCSTR name, DWORD value) const {
  return m_key != nullptr && RegSetValueExA(m_key, name, 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&value),
                                            sizeof value) == ERROR_SUCCESS;
}

BOOL CRegistry::NextValue(std::string& name, DWORD& type, std::vector<BYTE>& data, DWORD nameSize,
                          DWORD dataSize) {
  std::string nameBuffer(nameSize, '\0');
  data.assign(dataSize, 0);
  LONG status = ERROR_MORE_DATA;
  DWORD size = 0;
  // A value whose name or data does not fit is passed over.
  while (m_key != nullptr && status == ERROR_MORE_DATA) {
    DWORD nameLength = nameSize;
    size = dataSize;
    status = RegEnumValueA(m_key, m_index++, nameBuffer.data(), &nameLength, nullptr, &type,
                           data.data(), &size);
  }
  if (status != ERROR_SUCCESS) {
    return FALSE;
  }
  name.assign(nameBuffer.c_str());
  data.resize(size);
  return TRUE;
}

BOOL CRegistry::NextSubKey(std::string& name, DWORD nameSize) {
  std::string buffer(nameSize, '\0');
  // Unlike NextValue, the index moves only on success, so a name longer than nameSize - 1 ends the
  // enumeration. Both methods share m_index; call ResetEnum before switching between them.
  if (m_key == nullptr || RegEnumKeyA(m_key, m_index, buffer.data(), nameSize) != ERROR_SUCCESS) {
    return FALSE;
  }
  ++m_index;
  name.assign(buffer.c_str());
  return TRUE;
}

}  // namespace name_install
