// CInstallXp: full access for everyone on a registry key while the manager
// writes below it, and the key's own access rights put back afterwards.
#pragma once

#include <win32/security.h>

#include <mutex>

#include <share/gen_global.h>

namespace name_install {

// The key whose rights the pre-registration of port instances changes.
inline constexpr char kEnumObjectName[] = "MACHINE\\SYSTEM\\CurrentControlSet\\Enum";

class CInstallXp {
 public:
  explicit CInstallXp(name_share::CGenGlobal& global) : m_global(global) {}
  ~CInstallXp();
  CInstallXp(const CInstallXp&) = delete;
  CInstallXp& operator=(const CInstallXp&) = delete;

  // Saves the key's DACL and replaces it by full access (GENERIC_ALL) for
  // "Everyone", inherited by sub-keys. When the DACL cannot be read the
  // operator is told "指定的键不存在！" ("提示", OK) and the result is 0; 0
  // also when the new DACL cannot be built. 1 on success.
  BOOL GrantEnumAccess(const char* objectName);
  // Puts the saved DACL back and frees both; 1. Does nothing without a
  // grant in force.
  BOOL RestoreEnumAccess(const char* objectName);

 private:
  void FreeAll();

  name_share::CGenGlobal& m_global;
  SE_OBJECT_TYPE m_objectType = SE_REGISTRY_KEY;
  PSECURITY_DESCRIPTOR m_savedDescriptor = nullptr;  // owns m_savedDacl
  PACL m_savedDacl = nullptr;
  PACL m_newDacl = nullptr;
  EXPLICIT_ACCESS_A m_access{};
  bool m_granted = false;
  // One access change in force at a time in the process.
  std::unique_lock<std::mutex> m_changeLock;
};

// Grants on construction; restores on every way out of the scope,
// an exception included.
class CEnumAccessGrant {
 public:
  CEnumAccessGrant(CInstallXp& installer, const char* objectName)
      : m_installer(installer), m_objectName(objectName),
        m_granted(installer.GrantEnumAccess(objectName) != 0) {}
  ~CEnumAccessGrant() {
    if (m_granted) {
      m_installer.RestoreEnumAccess(m_objectName);
    }
  }
  CEnumAccessGrant(const CEnumAccessGrant&) = delete;
  CEnumAccessGrant& operator=(const CEnumAccessGrant&) = delete;
  bool Granted() const { return m_granted; }

 private:
  CInstallXp& m_installer;
  const char* m_objectName;
  bool m_granted;
};

}  // namespace name_install
