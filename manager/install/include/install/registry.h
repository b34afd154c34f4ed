// CRegistry: one current key of the registry, opened or created relative to
// the previous one, with enumeration of its values and sub-keys.
#pragma once

#include <win32/registry.h>

#include <string>
#include <vector>

namespace name_install {

class CRegistry {
 public:
  explicit CRegistry(HKEY root) : m_key(root) {}
  virtual ~CRegistry() { Close(); }
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;

  // Opens `subKey` (full access) relative to the current key, which it
  // then replaces; 1 on success.
  BOOL Open(LPCSTR subKey);
  // Creates or opens `path` relative to the current key, volatile, and makes
  // it current; on failure the object holds no key and the result is 0.
  BOOL Create(LPCSTR path);
  // Closes the current key; the object then holds none.
  void Close();

  // A value of at most 199 characters; 1 when read.
  BOOL ReadString(LPCSTR name, std::string& text) const;
  BOOL WriteString(LPCSTR name, const std::string& text) const;
  BOOL WriteDword(LPCSTR name, DWORD value) const;

  void ResetEnum() { m_index = 0; }
  // The next value from the enumeration index whose name and data fit in
  // `nameSize` and `dataSize` bytes (others are passed over), moving the
  // index on; 0 past the last.
  BOOL NextValue(std::string& name, DWORD& type, std::vector<BYTE>& data, DWORD nameSize,
                 DWORD dataSize);
  // The sub-key name at the enumeration index (at most nameSize - 1
  // characters), moving the index on; 0 past the last.
  BOOL NextSubKey(std::string& name, DWORD nameSize);

 private:
  HKEY m_key = nullptr;  // current key; null: none
  DWORD m_index = 0;     // enumeration index
};

}  // namespace name_install
