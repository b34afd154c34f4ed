// The install flows and the worker, through the real bridge, bus enumerator
// and driver.
#include <win32/version_select.h>

#include <algorithm>
#include <cstring>

#include <core_machine.h>

namespace name_install {
namespace {

using Flows = core_testing::CoreMachine;
using name_share::kWorkerDone;

// Writes a device-to-port value into the serial-comm key in the form ScanFreeComNumbers reads;
// volatile, like the keys CRegistry::Create makes.
void NameSerialPort(const char* device, const char* com) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, e2e::kSerialComm, 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, device, 0, REG_SZ, reinterpret_cast<const BYTE*>(com),
                 static_cast<DWORD>(std::strlen(com) + 1));
  RegCloseKey(key);
}

// COM1, COM2 and COM5 are taken; COM0, COM4000 and "LPT" mark nothing. That leaves 2047 - 3 = 2044
// free numbers, beginning 3, 4, 6, 7 and ending at 2047.
TEST_F(Flows, FreeComNumbersLeaveOutEveryNamedPort) {
  NameSerialPort("\\Device\\Serial0", "COM1");
  NameSerialPort("\\Device\\Serial1", "COM2");
  NameSerialPort("\\Device\\Qelvcan0", "COM5");
  NameSerialPort("\\Device\\Odd0", "COM0");
  NameSerialPort("\\Device\\Odd1", "COM4000");
  NameSerialPort("\\Device\\Odd2", "LPT");
  const std::vector<DWORD> free = ScanFreeComNumbers();
  ASSERT_EQ(free.size(), 2044u);
  EXPECT_EQ(std::vector<DWORD>(free.begin(), free.begin() + 4), (std::vector<DWORD>{3, 4, 6, 7}));
  EXPECT_EQ(free.back(), 2047u);
}

// Posts without the final kWorkerDone.
std::vector<WPARAM> Progress(const testing_layer::ScriptedWindowLayer& layer) {
  // Checks that kWorkerDone comes last, then drops it so only percentages remain.
  std::vector<WPARAM> posts = layer.progress.Posts();
  EXPECT_EQ(posts.back(), kWorkerDone);
  posts.pop_back();
  return posts;
}

// Two devices exist and four are wanted. The worker first sees 2 of 4 (50%), pre-registers 03 and
// 04 after the last instance 02, then waits 100, 1000 because pre-registration returned 1, then
// 500 per poll.
TEST_F(Flows, FourPortsWhenTwoExistPreRegistersTheRestAndNamesThemWithFreeNumbers) {
  InstallDevices(2);
  ASSERT_EQ(InstallPorts({1, 2}), (std::vector<DWORD>{1, 2}));
  const std::string driver02 = ReadText(InstancePath("02"), "Driver");

  EXPECT_EQ(InstallPortsByCount(env, 4), (std::vector<DWORD>{1, 2, 3, 4}));

  const auto dialogs = layer.progress.Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].caption, "正在安装驱动，请稍候...");
  // These follow from the two true arguments InstallDevices passes to RunProgress.
  EXPECT_TRUE(dialogs[0].noTimer);
  EXPECT_TRUE(dialogs[0].cancelEnabled);
  const auto posts = Progress(layer);
  EXPECT_EQ(posts.front(), 50u);
  EXPECT_EQ(posts.back(), 100u);
  EXPECT_TRUE(std::ranges::is_sorted(posts));
  const auto slept = Waits();
  ASSERT_GE(slept.size(), 3u);
  EXPECT_EQ(std::vector<DWORD>(slept.begin(), slept.begin() + 3),
            (std::vector<DWORD>{100, 1000, 500}));

  // Instances 03 and 04 are the keys written before the devices came.
  for (const auto& [number, com] : {std::pair{"03", "COM3"}, std::pair{"04", "COM4"}}) {
    const std::string path = InstancePath(number);
    ASSERT_FALSE(path.empty()) << number;
    EXPECT_EQ(ReadText(path, "FriendlyName"),
              std::string("Qel Virtual Serial Port(for can) (") + com + ")");
    EXPECT_EQ(ReadNumber(path, "UINumber"), static_cast<DWORD>(std::atoi(number)));
    EXPECT_EQ(ReadNumber(path, "Capabilities"), 0x86u);
    // Driver is copied from the last existing instance, 02.
    EXPECT_EQ(ReadText(path, "Driver"), driver02);
    EXPECT_EQ(ReadText(path, "Service"), "qelvcan");
  }
  // Port 4 opens, so a pre-registered key became a working port.
  e2e::Application com4(4);
  EXPECT_TRUE(com4.Open());
}

// InstallDevices asks for device 1 first. As the count goes 0, 1, 2 of 2, the worker posts only 0,
// 50 and 100.
TEST_F(Flows, PortsWhenNoneExistStartFromTheFirstDevice) {
  EXPECT_EQ(InstallPortsByCount(env, 2), (std::vector<DWORD>{1, 2}));
  const auto posts = Progress(layer);
  EXPECT_TRUE(std::ranges::is_sorted(posts));
  EXPECT_TRUE(std::ranges::all_of(posts, [](WPARAM p) { return p == 0 || p == 50 || p == 100; }));
  EXPECT_EQ(posts.back(), 100u);
  EXPECT_EQ(QGetInsDriverCount(), 2);
}

// First call: nothing is listed, so the target is 0 + 2 - 0 = 2 and one dialog runs. With {5}, the
// list is {5, 9} and 5 is in both, so 2 + 1 - 1 = 2. With {}, 2 + 0 - 0 = 2. Either way two
// devices exist, so no second dialog.
TEST_F(Flows, ByNumberAsksOnlyForMissingDevicesAndOpensNoDialogWhenAllExist) {
  EXPECT_EQ(InstallPortsByNumber(env, {9, 5}), (std::vector<DWORD>{5, 9}));
  EXPECT_EQ(layer.progress.Dialogs().size(), 1u);
  EXPECT_EQ(InstallPortsByNumber(env, {5}), (std::vector<DWORD>{5, 9}));
  EXPECT_EQ(InstallPortsByNumber(env, {}), (std::vector<DWORD>{5, 9}));
  EXPECT_EQ(layer.progress.Dialogs().size(), 1u);
  EXPECT_EQ(QGetInsDriverCount(), 2);
}

TEST_F(Flows, CancelEndsTheWorkerWithTheCountItSaw) {
  substrate_testing::StartMachine();
  // The first post, 0 of 3, cancels. Count 0 asks for nothing, so the worker makes one 500 wait,
  // sees the cancel and returns 0.
  layer.progress.CancelWhen([](WPARAM percent) { return percent == 0; });
  // No device is ever asked for: the worker polls until cancelled.
  auto job = std::make_shared<name_share::CProgressJob>(
      [this](name_share::IProgressWindow& window, name_share::WorkerContext& context) {
        return DriverInstallWorker(env, window, context);
      },
      3);
  layer.progress.RunModal({}, job);
  EXPECT_EQ(job->Result(), 0u);
  EXPECT_EQ(QGetInsDriverCount(), 0);
  EXPECT_EQ(Waits(), std::vector<DWORD>{500});
}

// A window that keeps what the worker posts.
struct Posts : name_share::IProgressWindow {
  void PostProgress(WPARAM percent) override { values.push_back(percent); }
  std::vector<WPARAM> values;
};

// On the legacy family IsNtFamily is false, so the worker neither pre-registers nor asks for
// devices. The third wait sets cancel, giving three 500 waits and three posts of 1 of 2 devices.
TEST_F(Flows, OnTheLegacyFamilyTheWorkerOnlyWaits) {
  InstallDevices(1);
  win32::SelectWindowsFamily(win32::WindowsFamily::Legacy9x);
  Posts window;
  name_share::WorkerContext params;
  params.param = 2;
  int polls = 0;
  CInstallEnv counting(global, [&](DWORD ms) {
    RecordWait(ms);
    if (++polls == 3) {
      params.cancel = 1;
    }
  });
  DriverInstallWorker(counting, window, params);
  win32::SelectWindowsFamily(win32::WindowsFamily::FromEnvironment);
  EXPECT_EQ(Waits(), (std::vector<DWORD>{500, 500, 500}));
  // An empty path shows no instance key 02 was written.
  EXPECT_EQ(InstancePath("02"), "");
  EXPECT_EQ(QGetInsDriverCount(), 1);
  EXPECT_EQ(window.values.size(), 3u);
}

TEST_F(Flows, ATargetOfZeroIsReachedAtOnce) {
  substrate_testing::StartMachine();
  Posts window;
  name_share::WorkerContext params;
  // A default context gives target 0: count 0 reaches it at once, 100 is posted and the loop ends
  // before any wait.
  EXPECT_EQ(DriverInstallWorker(env, window, params), 0u);
  EXPECT_EQ(window.values, std::vector<WPARAM>{100});
}

}  // namespace
}  // namespace name_install
