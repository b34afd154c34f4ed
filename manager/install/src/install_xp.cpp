// CInstallXp: the access change of the Enum key around the pre-registration.
#include "install/install_xp.h"

#include <win32/errors.h>
#include <win32/user.h>

#include <string>

namespace name_install {

namespace {

// A function-local static, so every CInstallXp shares one mutex; a grant on another thread blocks
// until the holder's FreeAll unlocks it.
std::mutex& ChangeMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

CInstallXp::~CInstallXp() { FreeAll(); }

// Freeing the saved descriptor also frees m_savedDacl, which points into it. Resetting everything
// lets FreeAll run twice, from a failure path and then the destructor, without a second free.
void CInstallXp::FreeAll() {
  LocalFree(m_savedDescriptor);
  LocalFree(m_newDacl);
  m_savedDescriptor = nullptr;
  m_savedDacl = nullptr;
  m_newDacl = nullptr;
  m_granted = false;
  if (m_changeLock.owns_lock()) {
    m_changeLock.unlock();
  }
}

BOOL CInstallXp::GrantEnumAccess(const char* objectName) {
  // Taken before anything is read, and held until RestoreEnumAccess or a failure path calls
  // FreeAll.
  m_changeLock = std::unique_lock(ChangeMutex());
  m_objectType = SE_REGISTRY_KEY;
  if (GetNamedSecurityInfoA(objectName, m_objectType, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &m_savedDacl, nullptr, &m_savedDescriptor) != ERROR_SUCCESS) {
    FreeAll();
    m_global.Boxes().ShowMessageBox(m_global.GetMainWnd(), "指定的键不存在！", "提示", MB_OK);
    return FALSE;
  }
  m_access = EXPLICIT_ACCESS_A{};
  char everyone[] = "Everyone";
  BuildExplicitAccessWithNameA(&m_access, everyone, GENERIC_ALL, SET_ACCESS,
                               SUB_CONTAINERS_AND_OBJECTS_INHERIT);
  // With no old ACL given, the new DACL holds only the "Everyone" entry; the test sees that single
  // trustee while the grant is in force.
  if (SetEntriesInAclA(1, &m_access, nullptr, &m_newDacl) != ERROR_SUCCESS) {
    FreeAll();
    return FALSE;
  }
  // SetNamedSecurityInfoA takes a non-const name, hence the copy.
  std::string name = objectName;
  SetNamedSecurityInfoA(name.data(), m_objectType, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        m_newDacl, nullptr);
  m_granted = true;
  return TRUE;
}

BOOL CInstallXp::RestoreEnumAccess(const char* objectName) {
  if (m_granted) {
    std::string name = objectName;
    SetNamedSecurityInfoA(name.data(), m_objectType, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                          m_savedDacl, nullptr);
  }
  // Runs even without a grant, so the lock is always released here.
  FreeAll();
  return TRUE;
}

}  // namespace name_install
