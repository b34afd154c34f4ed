// The machine watch's thread.
#include "main/machine_watch.h"

#include <win32/machine_watch.h>

namespace name_main {
namespace {

// How often the watch looks whether it is to end.
constexpr DWORD kStopSliceMs = 100;

}  // namespace

void CMachineWatch::Start(std::function<void()> lost) {
  Stop();
  const ULONG machine = win32::MachineIdentity();
  if (machine == 0) return;
  m_stop.store(false);
  m_thread = std::thread([this, machine, lost = std::move(lost)] {
    while (!m_stop.load()) {
      if (win32::WaitForMachineLoss(machine, kStopSliceMs)) {
        lost();
        return;
      }
    }
  });
}

void CMachineWatch::Stop() {
  m_stop.store(true);
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace name_main
