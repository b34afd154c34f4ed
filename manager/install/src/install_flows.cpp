// InstallPortsByCount and InstallPortsByNumber: the two ways the
// configuration code makes ports exist.
#include <common/lvbridge_exports.h>
#include <win32/sync.h>

#include <algorithm>
#include <set>

#include "install/install_ports.h"

namespace name_install {

CInstallEnv::CInstallEnv(name_share::CGenGlobal& g) : global(g), wait([](DWORD ms) { Sleep(ms); }) {}

namespace {

// QInstallVCom with the numbers, into a list of `capacity` entries.
std::vector<DWORD> InstallVCom(const DWORD* numbers, INT count, INT capacity) {
  std::vector<DWORD> list(static_cast<std::size_t>(capacity));
  INT length = capacity;
  QInstallVCom(numbers, count, list.data(), &length);
  list.resize(static_cast<std::size_t>(std::clamp(length, 0, capacity)));
  return list;
}

// Asks for the first port device and runs the worker under the progress
// dialog until `target` devices exist or the operator cancels.
void InstallDevices(CInstallEnv& env, DWORD target) {
  QInstallDriver(1, 1);
  name_share::RunProgress(
      env.global.Progress(), env.global.LoadString(kIdsInstallingDriver), true, true, 0,
      [&env](name_share::IProgressWindow& window, name_share::WorkerContext& params) {
        return DriverInstallWorker(env, window, params);
      },
      target);
}

}  // namespace

std::vector<DWORD> InstallPortsByCount(CInstallEnv& env, DWORD wanted) {
  const std::vector<DWORD> free = ScanFreeComNumbers();
  if (static_cast<DWORD>(std::max(QGetInsDriverCount(), 0)) < wanted) {
    InstallDevices(env, wanted);
  }
  std::vector<DWORD> list = InstallVCom(nullptr, 0, kComListCapacity);
  std::size_t used = 0;
  for (int round = 0; round < 3 && list.size() < wanted && used < free.size(); ++round) {
    // Never past the end of the free list, however many are missing.
    const std::size_t missing = std::min<std::size_t>(wanted - list.size(), free.size() - used);
    list = InstallVCom(free.data() + used, static_cast<INT>(missing), kComListCapacity);
    used += missing;
  }
  return list;
}

std::vector<DWORD> InstallPortsByNumber(CInstallEnv& env, const std::vector<DWORD>& requested) {
  const DWORD devices = static_cast<DWORD>(std::max(QGetInsDriverCount(), 0));
  const std::vector<DWORD> assigned = InstallVCom(requested.data(), 0, kComListCapacity);
  const std::set<DWORD> wanted(requested.begin(), requested.end());
  const std::set<DWORD> listed(assigned.begin(), assigned.end());
  const auto both = static_cast<DWORD>(std::ranges::count_if(
      listed, [&](DWORD number) { return wanted.contains(number); }));
  const DWORD target = static_cast<DWORD>(assigned.size() + requested.size()) - both;
  if (devices < target) {
    InstallDevices(env, target);
  }
  return InstallVCom(requested.data(), static_cast<INT>(requested.size()), kComListCapacity);
}

}  // namespace name_install
