// Pre-registration of instance keys and the access change around it.
#include <install/install_xp.h>
#include <win32/security.h>

#include <core_machine.h>

namespace name_install {
namespace {

using PreRegister = core_testing::CoreMachine;

// The trustees of the Enum key's DACL, in order.
std::vector<std::string> EnumTrustees() {
  // Reads the DACL afresh on each call. Freeing the descriptor also frees the DACL inside it.
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  if (GetNamedSecurityInfoA(kEnumObjectName, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    // A marker no real trustee list equals, so a failed read fails the comparison.
    return {"<unreadable>"};
  }
  std::vector<std::string> trustees;
  const auto* records = reinterpret_cast<const char*>(dacl + 1);
  for (WORD i = 0; i < dacl->AceCount; ++i) {
    trustees.emplace_back(records + 64 * i + 12);
  }
  LocalFree(sd);
  return trustees;
}

// Gives the Enum key a single non-inherited entry, so the restored rights can be told apart from
// the "Everyone" grant.
void SetEnumDacl(const char* trustee) {
  EXPLICIT_ACCESS_A access{};
  // The name is copied because BuildExplicitAccessWithNameA takes a non-const string.
  std::string name = trustee;
  BuildExplicitAccessWithNameA(&access, name.data(), 0x20019, SET_ACCESS, NO_INHERITANCE);
  PACL dacl = nullptr;
  ASSERT_EQ(SetEntriesInAclA(1, &access, nullptr, &dacl), ERROR_SUCCESS);
  std::string object = kEnumObjectName;
  ASSERT_EQ(SetNamedSecurityInfoA(object.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr),
            ERROR_SUCCESS);
  LocalFree(dacl);
}

// Instance 01 is the last, so next is 2 and its FriendlyName gives 7. Target 3 writes instances 02
// and 03 as COM8 and COM9.
TEST_F(PreRegister, FriendlyNamesContinueTheLastOneAndTheRightsComeBack) {
  InstallDevices(1);
  SetEnumDacl("Operators");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, InstancePath("01").c_str(), 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  const char friendly[] = "Qel Virtual Serial Port(for can) (COM7)";
  RegSetValueExA(key, "FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(friendly),
                 sizeof friendly);
  RegCloseKey(key);

  EXPECT_EQ(PreRegisterPortInstances(env, 3), 1);
  const std::string prefix = InstancePath("01").substr(0, InstancePath("01").size() - 2);
  EXPECT_EQ(ReadText(prefix + "02", "FriendlyName"), "Qel Virtual Serial Port(for can) (COM8)");
  EXPECT_EQ(ReadText(prefix + "03", "FriendlyName"), "Qel Virtual Serial Port(for can) (COM9)");
  EXPECT_EQ(ReadText(prefix + "03", "Class"), "Ports");
  // Only the saved entry is back; the "Everyone" grant is gone.
  EXPECT_EQ(EnumTrustees(), std::vector<std::string>{"Operators"});
  // A target already reached writes nothing.
  EXPECT_EQ(PreRegisterPortInstances(env, 2), 0);
  EXPECT_EQ(EnumTrustees(), std::vector<std::string>{"Operators"});
  // No message box: the Enum key could be read both times.
  EXPECT_TRUE(layer.boxes.empty());
}

// The Enum key exists but the instance key does not, so Open fails and the result is 0 with the
// rights restored.
TEST_F(PreRegister, WithoutInstancesNothingIsWrittenAndTheRightsComeBack) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\Other", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  SetEnumDacl("Operators");
  EXPECT_EQ(PreRegisterPortInstances(env, 3), 0);
  EXPECT_EQ(EnumTrustees(), std::vector<std::string>{"Operators"});
  // Instance names without "&" leave the prefix empty.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(e2e::kInstanceKeys) + "\\07").c_str(),
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The name "07" has no "&", so the prefix stays empty and nothing is written, whatever the
  // target.
  EXPECT_EQ(PreRegisterPortInstances(env, 9), 0);
  EXPECT_EQ(EnumTrustees(), std::vector<std::string>{"Operators"});
}

TEST_F(PreRegister, AnUnreadableEnumKeyIsReportedAndNothingWritten) {
  // The Enum key cannot be read, so GrantEnumAccess shows the box and returns 0.
  // PreRegisterPortInstances then stops before writing.
  EXPECT_EQ(PreRegisterPortInstances(env, 3), 0);
  ASSERT_EQ(layer.boxes.size(), 1u);
  EXPECT_EQ(layer.boxes[0].text, "指定的键不存在！");
  EXPECT_EQ(layer.boxes[0].caption, "提示");
  EXPECT_EQ(layer.boxes[0].style, MB_OK);
}

TEST_F(PreRegister, TheGrantIsUndoneWhenTheScopeEndsByAnException) {
  substrate_testing::StartMachine();
  HKEY key = nullptr;
  // Created first so the grant can read and save its DACL.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  SetEnumDacl("Operators");
  // Declared outside the try, because the grant keeps a reference and its destructor calls back
  // into the installer.
  CInstallXp installer(global);
  try {
    const CEnumAccessGrant grant(installer, kEnumObjectName);
    EXPECT_EQ(EnumTrustees(), std::vector<std::string>{"Everyone"});
    // Leaving the scope by exception runs the grant's destructor, which puts "Operators" back.
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  EXPECT_EQ(EnumTrustees(), std::vector<std::string>{"Operators"});
}

}  // namespace
}  // namespace name_install
