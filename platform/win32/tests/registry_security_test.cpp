// DACLs of registry keys: default, set, kept across processes, restored.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "win32/registry_testing.h"
#include "win32/win32.h"

namespace {

// The name names the key under the MACHINE root; the tests create that same key through
// HKEY_LOCAL_MACHINE with the path after the root.
constexpr char kObject[] = "MACHINE\\SYSTEM\\CurrentControlSet\\Enum";

void MakeKey(const char* path) {
  HKEY key = nullptr;
  // A failed ASSERT here returns only from this helper, not from the calling test.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Holds what GetNamedSecurityInfoA returns. Only sd is freed; dacl is never freed on its own.
struct Descriptor {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  ~Descriptor() { LocalFree(sd); }
};

// Trustee and mask of each entry, for comparison.
std::vector<std::pair<std::string, DWORD>> Entries(const char* object) {
  Descriptor d;
  EXPECT_EQ(GetNamedSecurityInfoA(object, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &d.dacl, nullptr, &d.sd),
            ERROR_SUCCESS);
  std::vector<std::pair<std::string, DWORD>> entries;
  // Read back through SetEntriesInAclA's copy: revoking nobody keeps all.
  EXPLICIT_ACCESS_A none{};
  PACL copy = nullptr;
  EXPECT_EQ(SetEntriesInAclA(0, &none, d.dacl, &copy), ERROR_SUCCESS);
  // Entries follow the ACL header. The code reads each as a 64-byte record, with the mask in its
  // first 4 bytes and a NUL-terminated trustee name from byte 12; the AclSize check further down
  // expects the same size.
  const auto* records = reinterpret_cast<const BYTE*>(copy + 1);
  for (WORD i = 0; i < copy->AceCount; ++i) {
    const BYTE* record = records + 64 * i;
    DWORD mask = 0;
    std::memcpy(&mask, record, 4);
    entries.emplace_back(reinterpret_cast<const char*>(record + 12), mask);
  }
  LocalFree(copy);
  return entries;
}

TEST(RegistrySecurity, MissingKeysAndOtherObjectsFail) {
  // Removes the tree so the first lookup finds no key; the result is ignored because the key may
  // not exist.
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum");  // left by a run before
  Descriptor d;
  EXPECT_EQ(GetNamedSecurityInfoA(kObject, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &d.dacl, nullptr, &d.sd),
            ERROR_FILE_NOT_FOUND);
  MakeKey("SYSTEM\\CurrentControlSet\\Enum");
  // A file object is refused, as is a name under the USERS root.
  EXPECT_EQ(GetNamedSecurityInfoA("C:\\file", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &d.dacl, nullptr, &d.sd),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetNamedSecurityInfoA("USERS\\x", SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &d.dacl, nullptr, &d.sd),
            ERROR_INVALID_PARAMETER);
}

TEST(RegistrySecurity, SetDaclIsKeptAcrossProcessesAndTheSavedOneRestores) {
  MakeKey("SYSTEM\\CurrentControlSet\\Enum");
  const auto before = Entries(kObject);
  // A newly created key has these three entries, in this order.
  EXPECT_EQ(before, (std::vector<std::pair<std::string, DWORD>>{
                        {"Administrators", 0xF003F}, {"SYSTEM", 0xF003F}, {"Everyone", 0x20019}}));

  Descriptor saved;
  ASSERT_EQ(GetNamedSecurityInfoA(kObject, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &saved.dacl, nullptr, &saved.sd),
            ERROR_SUCCESS);
  EXPLICIT_ACCESS_A access{};
  char everyone[] = "Everyone";
  BuildExplicitAccessWithNameA(&access, everyone, GENERIC_ALL, SET_ACCESS,
                               SUB_CONTAINERS_AND_OBJECTS_INHERIT);
  PACL granted = nullptr;
  // Built with no old ACL, so the new ACL holds only the Everyone entry.
  ASSERT_EQ(SetEntriesInAclA(1, &access, nullptr, &granted), ERROR_SUCCESS);
  // A lower-case name: the object name matches without regard to case.
  char object[] = "machine\\system\\currentcontrolset\\enum";
  ASSERT_EQ(SetNamedSecurityInfoA(object, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, granted, nullptr),
            ERROR_SUCCESS);
  LocalFree(granted);

  // Dropped so that the next read reflects the DACL that was stored, not state held in this
  // process.
  win32::ForgetRegistryCache();
  EXPECT_EQ(Entries(kObject), (std::vector<std::pair<std::string, DWORD>>{{"Everyone", GENERIC_ALL}}));
  char exact[] = "MACHINE\\SYSTEM\\CurrentControlSet\\Enum";
  ASSERT_EQ(SetNamedSecurityInfoA(exact, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, saved.dacl, nullptr),
            ERROR_SUCCESS);
  // Restoring the saved DACL gives back the same entries in the same order.
  EXPECT_EQ(Entries(kObject), before);
}

TEST(RegistrySecurity, EntriesMergeWithAnOldAcl) {
  EXPLICIT_ACCESS_A entries[3]{};
  char a[] = "Alice", b[] = "Bob";
  BuildExplicitAccessWithNameA(&entries[0], a, 1, GRANT_ACCESS, NO_INHERITANCE);
  BuildExplicitAccessWithNameA(&entries[1], b, 2, GRANT_ACCESS, NO_INHERITANCE);
  BuildExplicitAccessWithNameA(&entries[2], a, 4, SET_ACCESS, NO_INHERITANCE);
  PACL first = nullptr;
  ASSERT_EQ(SetEntriesInAclA(2, entries, nullptr, &first), ERROR_SUCCESS);
  PACL merged = nullptr;
  // Against the old ACL (Alice 1, Bob 2), SET_ACCESS with mask 4 for Alice replaces her entry. The
  // count stays 2, with Bob first and Alice's replaced entry after.
  ASSERT_EQ(SetEntriesInAclA(1, &entries[2], first, &merged), ERROR_SUCCESS);
  EXPECT_EQ(first->AceCount, 2);
  EXPECT_EQ(merged->AceCount, 2);  // Bob's entry, then Alice's replaced one
  EXPECT_EQ(merged->AclSize, sizeof(ACL) + 2 * 64);
  ACL broken = *merged;
  // The header still claims two entries, but AclSize leaves room for none, so the merge rejects
  // it.
  broken.AclSize = sizeof(ACL);
  PACL none = nullptr;
  EXPECT_EQ(SetEntriesInAclA(0, entries, &broken, &none), ERROR_INVALID_ACL);
  LocalFree(first);
  LocalFree(merged);
  // Freeing null returns null.
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

}  // namespace
