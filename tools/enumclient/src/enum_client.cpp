// tindrel: finds the bus enumerator through its device interface class and
// sends it one plug-in request per port device wanted.
#include <algorithm>
#include <cstdlib>

#include "common/tindrel_exports.h"
#include "plugin_record.h"
#include "win32/device_io.h"
#include "win32/setupapi.h"
#include "win32/win32.h"

namespace {

GUID g_interfaceClass{};  // all zero until Enum_Init

// Opens the device path of interface 0 of the class, or returns
// INVALID_HANDLE_VALUE when there is none or it cannot be opened.
HANDLE OpenBusDevice(HDEVINFO set) {
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  if (!SetupDiEnumDeviceInterfaces(set, nullptr, &g_interfaceClass, 0, &iface)) {
    GetLastError();  // read, not reported
    return INVALID_HANDLE_VALUE;
  }
  DWORD size = 0;
  SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &size, nullptr);
  // At least the record's header, whatever the size query said: its cbSize
  // is written before the call that fills it.
  size = std::max<DWORD>(size, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
  auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(size));
  if (detail == nullptr) {
    return INVALID_HANDLE_VALUE;
  }
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  HANDLE device = INVALID_HANDLE_VALUE;
  if (SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, size, nullptr, nullptr)) {
    device = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  }
  std::free(detail);
  return device;
}

void SendPlugins(HANDLE device, const DWORD* serialNumbers, INT count) {
  for (INT i = 0; i < count; ++i) {
    tindrel::PluginRecord record = tindrel::MakePluginRecord(serialNumbers[i]);
    DWORD returned = 0;
    if (!DeviceIoControl(device, tindrel::IOCTL_BUS_PLUGIN_HARDWARE, record.data(),
                         tindrel::kPluginRecordSize, record.data(), tindrel::kPluginRecordSize,
                         &returned, nullptr)) {
      return;
    }
  }
}

}  // namespace

extern "C" void Enum_Init(GUID interfaceClass) { g_interfaceClass = interfaceClass; }

extern "C" INT Enum_InsDriver(const DWORD* serialNumbers, INT count) {
  HDEVINFO set = SetupDiGetClassDevsA(&g_interfaceClass, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) {
    return 0;
  }
  HANDLE device = OpenBusDevice(set);
  if (device != INVALID_HANDLE_VALUE) {
    SendPlugins(device, serialNumbers, count);
    CloseHandle(device);
  }
  SetupDiDestroyDeviceInfoList(set);
  return 0;
}
