// The machine's registry under kill -9: the server is killed at many points
// while a program writes the instance keys of 256 ports, and each time the
// hive the next server loads holds every write acknowledged before.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include <testing/registry_values.h>

#include "port_keys.h"
#include "shared_machine.h"

namespace shared {
namespace {

class RegistryKill : public SharedMachine {};

// The registry text of value `name` of `key`, or "<missing>".
std::string Text(HKEY key, const char* name) {
  return lorvik_testing::RegistryText(key, name).value_or("<missing>");
}

// Whether the machine holds port `i`'s key with its three values.
::testing::AssertionResult HoldsPort(int i) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PortKeyPath(i).c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ::testing::AssertionFailure() << "no key " << PortKeyPath(i);
  }
  const PortKeyValues expected(i);
  DWORD index = 0xffffffff;
  DWORD size = sizeof index;
  RegQueryValueExA(key, "Index", nullptr, nullptr, reinterpret_cast<BYTE*>(&index), &size);
  const std::string port_name = Text(key, "PortName");
  const std::string friendly_name = Text(key, "FriendlyName");
  RegCloseKey(key);
  if (port_name != expected.port_name || index != expected.index ||
      friendly_name != expected.friendly_name) {
    return ::testing::AssertionFailure() << "port " << i << ": " << port_name << ", " << index
                                         << ", " << friendly_name;
  }
  return ::testing::AssertionSuccess();
}

// Whether the registry answers again: the test's own connection to a killed
// server fails until it reaches the next one.
bool MachineAnswers() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

TEST_F(RegistryKill, EveryAcknowledgedWriteSurvivesAKillAtAnyPointOfAnInstall) {
  constexpr int kPorts = 256;
  constexpr int kKills = 16;
  std::mt19937 random(23);
  ChildProcess writer = Child({"regports", std::to_string(kPorts)});
  int acked = -1;
  for (int kill = 0; kill < kKills; ++kill) {
    // Kill points spread over the install, each a little after an answer.
    const int target = (kill + 1) * kPorts / (kKills + 1) +
                       std::uniform_int_distribution<int>(-4, 4)(random);
    while (acked < target) {
      const std::string line = writer.ReadLine();
      ASSERT_TRUE(line.starts_with("acked ")) << line;
      acked = std::stoi(line.substr(6));
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
    const std::vector<int> killed = Servers();
    for (const int server : killed) {
      ::kill(server, SIGKILL);
    }
    // The writer starts the next server at once, so wait for the killed
    // ones to be gone rather than for the folder's lock to be free.
    ASSERT_TRUE(e2e::Eventually(
        [&killed] {
          const std::vector<int> now = Servers();
          return std::ranges::none_of(
              killed, [&now](int pid) { return std::ranges::find(now, pid) != now.end(); });
        },
        10));
    ASSERT_TRUE(e2e::Eventually(MachineAnswers, 10));
    for (int i = 0; i <= acked; ++i) {
      ASSERT_TRUE(HoldsPort(i)) << "after kill " << kill;
    }
  }
  for (std::string line = writer.ReadLine(); line != "done"; line = writer.ReadLine()) {
    ASSERT_TRUE(line.starts_with("acked ")) << line;
  }
  for (int i = 0; i < kPorts; ++i) {
    ASSERT_TRUE(HoldsPort(i));
  }
  for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
    EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos);
  }
}

}  // namespace
}  // namespace shared
