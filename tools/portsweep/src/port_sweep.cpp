// Removal of the virtual COM ports: the driver drops every COM name (links
// and SERIALCOMM values), then the instance key tree of the port devices is
// deleted, whether or not a driver answered.
#include <portsweep/port_sweep.h>

#include "common/qelvcan_ioctl.h"
#include <common/port_channel.h>
#include "win32/win32.h"

namespace portsweep {
namespace {

constexpr char kInstanceKeys[] = "SYSTEM\\CurrentControlSet\\Enum\\Vidurir\\qelvcan";
constexpr DWORD kRemoveTimeoutMs = 1000;

bool IsLegacyPlatform() { return (GetVersion() & 0x80000000u) != 0; }

}  // namespace

void SweepPorts() {
  if (IsLegacyPlatform()) {
    return;
  }
  HANDLE channel = port_channel::OpenChannel(false);
  if (channel != INVALID_HANDLE_VALUE) {
    DWORD returned = 0;
    port_channel::DeviceIoControlTimed(channel, IOCTL_QELVCAN_REMOVE_ALL_COM, nullptr, 0, nullptr,
                                       0, &returned, kRemoveTimeoutMs);
  }
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, kInstanceKeys);
  if (channel != INVALID_HANDLE_VALUE) {
    CloseHandle(channel);
  }
}

}  // namespace portsweep
