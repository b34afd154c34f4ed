// Installation on the legacy (9x) platform: the bridge is loaded after the
// platform is chosen, as the manager loads it, and reaches the VxD stand-in.
// Named ports get their registry keys, and the rescan program is started.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <common/qelvcan_ioctl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "stand_ins/stand_in_drivers.h"
#include "win32/version_select.h"
#include "win32/win32.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Class key of the port driver; an install with no ports requested must leave it without values,
// and the next install is compared against every value it then holds.
constexpr char kClassKey[] = "System\\CurrentControlSet\\Services\\Class\\Ports\\QVCom0";

// Resolves the running test binary through /proc/self/exe, so the bridge library and the folder
// the rescan program records are both found beside it.
fs::path ProgramFolder() { return fs::canonical("/proc/self/exe").parent_path(); }

// The installation exports of lvbridge, looked up by name.
struct Bridge {
  INT (*QInstallDriver)(INT, INT) = nullptr;
  INT (*QGetInsDriverCount)() = nullptr;
  INT (*QInstallVCom)(const DWORD*, INT, DWORD*, INT*) = nullptr;
  INT (*QStartVCom)(DWORD, DWORD, DWORD) = nullptr;
  INT (*QStopVCom)() = nullptr;

  // RTLD_NOW makes unresolved symbols fail at load; the result is false if the library cannot be
  // opened or any one of the five exports is missing.
  bool Load() {
    void* library = dlopen((ProgramFolder() / "liblvbridge.so").c_str(), RTLD_NOW);
    if (library == nullptr) {
      return false;
    }
    QInstallDriver = reinterpret_cast<decltype(QInstallDriver)>(dlsym(library, "QInstallDriver"));
    QGetInsDriverCount =
        reinterpret_cast<decltype(QGetInsDriverCount)>(dlsym(library, "QGetInsDriverCount"));
    QInstallVCom = reinterpret_cast<decltype(QInstallVCom)>(dlsym(library, "QInstallVCom"));
    QStartVCom = reinterpret_cast<decltype(QStartVCom)>(dlsym(library, "QStartVCom"));
    QStopVCom = reinterpret_cast<decltype(QStopVCom)>(dlsym(library, "QStopVCom"));
    return QInstallDriver != nullptr && QGetInsDriverCount != nullptr && QInstallVCom != nullptr &&
           QStartVCom != nullptr && QStopVCom != nullptr;
  }
};

// One registry value as enumerated; the defaulted equality lets whole value lists be compared in
// EXPECT_EQ, and operator<< below names them in failure messages.
struct Value {
  std::string name;
  DWORD type;
  std::vector<BYTE> data;
  bool operator==(const Value&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Value& value) {
  return out << value.name << " (type " << value.type << ", " << value.data.size() << " bytes)";
}

// Builds a REG_SZ value as the registry stores it: the text's bytes plus a terminating zero, so
// "COM3" becomes five bytes.
Value Text(const std::string& name, const std::string& text) {
  std::vector<BYTE> data(text.begin(), text.end());
  data.push_back(0);
  return {name, REG_SZ, data};
}

// Every value of an HKEY_LOCAL_MACHINE key in the order it holds them.
std::vector<Value> Values(const std::string& path) {
  // A key that cannot be opened yields an empty list, which the tests read as "no such key or no
  // values".
  std::vector<Value> values;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    return values;
  }
  // Enumerates by index until RegEnumValueA reports anything but success, which includes running
  // past the last value; both lengths are reset each round because the call overwrites them.
  for (DWORD index = 0;; ++index) {
    char name[256];
    BYTE data[256];
    DWORD nameLength = sizeof name;
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) {
      break;
    }
    // The returned name length excludes the terminator, so the name is copied by length; the data
    // size includes the zero that ends a string, matching Text.
    values.push_back({std::string(name, nameLength), type, std::vector<BYTE>(data, data + size)});
  }
  RegCloseKey(key);
  return values;
}

// One line per start in the rescan-starts file of the machine directory; a file not yet written
// gives an empty list.
std::vector<std::string> RescanStarts() {
  std::vector<std::string> starts;
  std::ifstream file(fs::path(std::getenv("LORVIK_MACHINE_DIR")) / "rescan-starts");
  for (std::string line; std::getline(file, line);) {
    starts.push_back(line);
  }
  return starts;
}

// Waits (bounded) until at least `count` starts were recorded; all starts.
std::vector<std::string> AwaitRescanStarts(size_t count) {
  // Polls every 2 ms for at most 2500 tries, about five seconds, then returns whatever was
  // recorded, so a shortfall shows in the caller's comparison instead of a hang.
  for (int tries = 0; tries < 2500 && RescanStarts().size() < count; ++tries) {
    Sleep(2);
  }
  return RescanStarts();
}

class LegacyInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::SelectWindowsFamily(win32::WindowsFamily::Legacy9x);
    stand_ins::InstallLegacyVxd({1, 3, 4});
    ASSERT_TRUE(bridge.Load()) << dlerror();
  }

  // length goes in as the buffer's capacity of 16 and comes back as the number of ports written,
  // which bounds the returned vector.
  std::vector<DWORD> Install(std::vector<DWORD> ports) {
    DWORD list[16] = {};
    INT length = 16;
    EXPECT_EQ(bridge.QInstallVCom(ports.data(), static_cast<INT>(ports.size()), list, &length), 1);
    return std::vector<DWORD>(list, list + length);
  }

  Bridge bridge;
};

TEST_F(LegacyInstallation, CountsAllPortsOnceTheVxdOpens) {
  EXPECT_EQ(bridge.QInstallDriver(4, 1), 1);
  EXPECT_EQ(bridge.QGetInsDriverCount(), 2048);
}

// The legacy driver is polled with a plain request carrying the value 1000,
// cycle after cycle (it offers no wait for work).
TEST_F(LegacyInstallation, PortThreadPollsWithAPlainRequestOf1000) {
  // The count query is what opens the channel, so it comes before the start.
  ASSERT_EQ(bridge.QGetInsDriverCount(), 2048);  // opens the channel
  ASSERT_EQ(bridge.QStartVCom((16u << 16) | 0x0014, 1, 2), 1);
  // Waits until at least three polls were recorded, then stops the ports before every recorded
  // input is checked.
  for (int tries = 0; tries < 2500 && stand_ins::LegacyVxdPollInputs().size() < 3; ++tries) {
    Sleep(2);
  }
  EXPECT_EQ(bridge.QStopVCom(), 1);
  const auto inputs = stand_ins::LegacyVxdPollInputs();
  ASSERT_GE(inputs.size(), 3u);
  for (ULONG input : inputs) {
    EXPECT_EQ(input, 1000u);
  }
}

TEST_F(LegacyInstallation, ListedRequestedPortsGetTheirKeysAndOneRescan) {
  // With no ports requested the call still returns the ports the VxD lists.
  EXPECT_EQ(Install({}), (std::vector<DWORD>{1, 3, 4}));
  EXPECT_TRUE(Values(kClassKey).empty());

  // Ports 3 and 5 give one list request, one assign per requested port, and a final list; the
  // returned list is again the VxD's.
  EXPECT_EQ(Install({3, 5}), (std::vector<DWORD>{1, 3, 4}));
  EXPECT_EQ(stand_ins::LegacyVxdRequests(),
            (std::vector<ULONG>{IOCTL_QELVCAN_LIST_COM, IOCTL_QELVCAN_ASSIGN_COM,
                                IOCTL_QELVCAN_ASSIGN_COM, IOCTL_QELVCAN_LIST_COM}));
  const std::vector<Value> classValues = {
      Text("ConfigDialog", "serialui.dll"),
      Text("DevLoader", "*vcomm"),
      Text("DriverDate", "3-30-2005"),
      Text("DriverDesc", "Qel Virtual Serial Port"),
      Text("EnumPropPages", "serialui.dll,EnumPropPages"),
      Text("PortDriver", "qvserial.vxd"),
      {"PortSubClass", REG_BINARY, {0x01}},
      {"DCB", REG_BINARY, {0x1C, 0x00, 0x00, 0x00, 0x80, 0x25, 0x00, 0x00, 0x11, 0x33, 0x00, 0x00, 0x00,
                           0x00, 0x0A, 0x00, 0x0A, 0x00, 0x08, 0x00, 0x00, 0x0B, 0x13, 0x00, 0x00, 0x00}}};
  EXPECT_EQ(Values(kClassKey), classValues);
  const std::vector<Value> portValues = {
      {"Capabilities", REG_BINARY, {0x14, 0x00, 0x00, 0x00}},
      Text("Class", "Ports"),
      Text("ClassGUID", "{4d36e978-e325-11ce-bfc1-08002be10318}"),
      {"ConfigFlags", REG_BINARY, {0x04, 0x00, 0x00, 0x00}},
      Text("DeviceDesc", "Qel Virtual Serial Port (COM3)"),
      Text("FRIENDLYNAME", "Qel Virtual Serial Port (COM3)"),
      Text("Driver", "Ports\\QVCom0"),
      {"ForcedConfig", REG_BINARY, {0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00,
                                    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x01,
                                    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xFF, 0x02, 0x00, 0x00,
                                    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      Text("Mfg", "QELSYS"),
      Text("PORTNAME", "COM3")};
  // Only port 3, both requested and listed, gets an Enum key; port 5, requested but not listed,
  // and the unrequested listed ports get none.
  EXPECT_EQ(Values("Enum\\Root\\ports\\QVCom003"), portValues);
  for (const char* other : {"Enum\\Root\\ports\\QVCom005", "Enum\\Root\\ports\\QVCom001",
                            "Enum\\Root\\ports\\QVCom004"}) {
    EXPECT_TRUE(Values(other).empty()) << other;
  }
  const std::string folder = ProgramFolder().string();
  // The install that wrote keys started the rescan program once, from the program folder.
  EXPECT_EQ(AwaitRescanStarts(1), std::vector<std::string>{folder});

  // Keys that exist stay as they are; the rescan program runs again.
  HKEY port = nullptr;
  // Mfg is changed so the next install can show that existing values are left as they are.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Enum\\Root\\ports\\QVCom003", 0, KEY_ALL_ACCESS, &port),
            ERROR_SUCCESS);
  const BYTE edited[] = "edited";
  RegSetValueExA(port, "Mfg", 0, REG_SZ, edited, sizeof edited);
  RegCloseKey(port);
  EXPECT_EQ(Install({3}), (std::vector<DWORD>{1, 3, 4}));
  // Index 8 is Mfg, following the order of portValues above.
  EXPECT_EQ(Values("Enum\\Root\\ports\\QVCom003")[8], Text("Mfg", "edited"));
  // The second install starts the rescan program again although it wrote no key.
  EXPECT_EQ(AwaitRescanStarts(2), (std::vector<std::string>{folder, folder}));
}

}  // namespace
}  // namespace e2e
