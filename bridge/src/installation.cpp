// Installation of port devices and COM names: new port devices from the bus
// enumerator (through tindrel), the device count, and COM names given out
// and listed by the driver over the service channel. On the legacy platform
// the legacy driver is loaded by opening it, and each new port gets its
// registry keys.
#include "vcom.h"

#include <common/port_channel.h>

#include <common/qelvcan_ioctl.h>
#include <common/tindrel_exports.h>

#include <vector>

namespace {

// {781AB6DA-EA05-444A-839C-C65D7D66626E}: where the bus enumerator is found.
constexpr GUID kBusInterfaceClass{0x781AB6DA, 0xEA05, 0x444A,
                                  {0x83, 0x9C, 0xC6, 0x5D, 0x7D, 0x66, 0x62, 0x6E}};
constexpr int kLegacyDeviceCount = 2048;
constexpr DWORD kLegacyLoadWaitMs = 10;

}  // namespace

int CVCom::InstallDriver(int count, int first) {
  if (legacy) {
    // Opening the legacy driver's name loads it.
    HANDLE device = CreateFileA(port_channel::kLegacyDevice, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    Sleep(kLegacyLoadWaitMs);
    if (device != INVALID_HANDLE_VALUE) {
      CloseHandle(device);
    }
    return 1;
  }
  std::vector<DWORD> serials;
  for (int i = 0; i < count; ++i) {
    serials.push_back(static_cast<DWORD>(first + i));
  }
  Enum_Init(kBusInterfaceClass);
  Enum_InsDriver(serials.data(), static_cast<INT>(serials.size()));
  return 1;
}

int CVCom::GetInsDriverCount() {
  if (!channel->Ensure()) {
    return 0;
  }
  if (legacy) {
    return kLegacyDeviceCount;
  }
  ULONG devices = 0;
  DWORD returned = 0;
  if (channel->Timed(IOCTL_QELVCAN_GET_DEVICE_COUNT, nullptr, 0, &devices, sizeof devices, &returned)) {
    return static_cast<int>(devices);
  }
  if (!channel->Reopen()) {
    return 0;
  }
  if (channel->Timed(IOCTL_QELVCAN_GET_DEVICE_COUNT, nullptr, 0, &devices, sizeof devices, &returned)) {
    return static_cast<int>(devices);
  }
  return 0;
}

int CVCom::InstallVCom(const DWORD* ports, int count, DWORD* list, int* listLen) {
  const DWORD capacity = (list != nullptr && listLen != nullptr && *listLen > 0)
                             ? static_cast<DWORD>(*listLen) * sizeof(DWORD)
                             : 0;
  if (listLen != nullptr) {
    *listLen = 0;
  }
  if (!channel->Ensure()) {
    return 0;
  }
  for (int i = 0; ports != nullptr && i < count; ++i) {
    ULONG com = ports[i];
    DWORD returned = 0;
    channel->Timed(IOCTL_QELVCAN_ASSIGN_COM, &com, sizeof com, nullptr, 0, &returned);
  }
  DWORD returned = 0;
  if (!channel->Timed(IOCTL_QELVCAN_LIST_COM, nullptr, 0, list, capacity, &returned)) {
    return 0;
  }
  const int entries = static_cast<int>(returned / sizeof(DWORD));
  if (listLen != nullptr) {
    *listLen = entries;
  }
  if (legacy && ports != nullptr) {
    RegisterLegacyPorts(ports, count, list, entries);
  }
  return 1;
}
