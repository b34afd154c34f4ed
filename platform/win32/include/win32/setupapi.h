// SetupAPI device interface enumeration: the enabled interfaces of a class,
// in a stable order (the order they were registered), with their paths.
#pragma once

#include <cstddef>

#include "win32/guid.h"
#include "win32/handles.h"
#include "win32/shell.h"

struct DeviceInfoSet;
using HDEVINFO = DeviceInfoSet*;
using PCSTR = const char*;

inline constexpr DWORD DIGCF_PRESENT = 0x00000002;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x00000010;

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;  // set to sizeof(SP_DEVICE_INTERFACE_DATA) by the caller
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA*;

struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;  // set to sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) by the caller
  CHAR DevicePath[1];  // zero-terminated, runs on past the record's end
};
using PSP_DEVICE_INTERFACE_DETAIL_DATA_A = SP_DEVICE_INTERFACE_DETAIL_DATA_A*;

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

inline const HDEVINFO INVALID_DEVINFO_HANDLE_VALUE =
    reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE);

inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;

extern "C" {

// A snapshot of the enabled interfaces of `class_guid` (DIGCF_DEVICEINTERFACE
// is required). INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER otherwise.
HDEVINFO SetupDiGetClassDevsA(const GUID* class_guid, PCSTR enumerator, HWND parent,
                              DWORD flags);
// ERROR_NO_MORE_ITEMS past the last member.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device_info,
                                 const GUID* interface_class, DWORD member_index,
                                 PSP_DEVICE_INTERFACE_DATA interface_data);
// With no detail record (size 0): FALSE, ERROR_INSUFFICIENT_BUFFER and the
// required size. A detail record whose cbSize is wrong, or a size too small
// for its header: ERROR_INVALID_USER_BUFFER.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interface_data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                      DWORD detail_size, LPDWORD required_size,
                                      PSP_DEVINFO_DATA device_info);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

}  // extern "C"
