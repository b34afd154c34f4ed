// SetupAPI interface enumeration over the substrate's enabled device
// interfaces: a set is a snapshot of one class's interface paths.
#include "win32/setupapi.h"

#include <cstring>
#include <string>
#include <vector>

#include "substrate_link.h"
#include "win32/handle_table.h"

// An HDEVINFO is a pointer to one of these. The paths are captured when the set is made and never
// refreshed.
struct DeviceInfoSet {
  GUID interface_class;
  std::vector<std::string> paths;
};

using win32::Fail;

extern "C" HDEVINFO SetupDiGetClassDevsA(const GUID* class_guid, PCSTR, HWND, DWORD flags) {
  // Only interface sets are supported; the enumerator and window arguments are ignored.
  if (class_guid == nullptr || (flags & DIGCF_DEVICEINTERFACE) == 0) {
    return Fail(ERROR_INVALID_PARAMETER, INVALID_DEVINFO_HANDLE_VALUE);
  }
  const SubstrateCalls* substrate = win32::Substrate();
  if (substrate == nullptr) {
    return Fail(ERROR_FILE_NOT_FOUND, INVALID_DEVINFO_HANDLE_VALUE);
  }
  // The set keeps its own copy of the class GUID. The sink below appends each path the substrate
  // reports, so a class with no interfaces still yields a valid, empty set.
  auto* set = new DeviceInfoSet{*class_guid, {}};
  substrate->list_interfaces(
      class_guid,
      [](void* context, const char* path) {
        static_cast<DeviceInfoSet*>(context)->paths.emplace_back(path);
      },
      set);
  // The last error is cleared so that callers testing it after success see ERROR_SUCCESS.
  SetLastError(ERROR_SUCCESS);
  return set;
}

extern "C" BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA,
                                            const GUID* interface_class, DWORD member_index,
                                            PSP_DEVICE_INTERFACE_DATA interface_data) {
  if (set == nullptr || set == INVALID_DEVINFO_HANDLE_VALUE || interface_class == nullptr ||
      interface_data == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (interface_data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
  }
  // A class other than the set's, or an index past the end, reports ERROR_NO_MORE_ITEMS, which is
  // what ends the usual enumeration loop.
  if (!IsEqualGUID(*interface_class, set->interface_class) || member_index >= set->paths.size()) {
    return Fail(ERROR_NO_MORE_ITEMS, FALSE);
  }
  interface_data->InterfaceClassGuid = set->interface_class;
  interface_data->Flags = 1;  // SPINT_ACTIVE
  // `Reserved` stores the index plus one so that 0 marks data this function never filled. The
  // detail call subtracts one: `member_index` 0 gives `Reserved` 1, which names `paths[0]`.
  interface_data->Reserved = member_index + 1;
  return TRUE;
}

extern "C" BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set,
                                                 PSP_DEVICE_INTERFACE_DATA interface_data,
                                                 PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                 DWORD detail_size, LPDWORD required_size,
                                                 PSP_DEVINFO_DATA) {
  if (set == nullptr || set == INVALID_DEVINFO_HANDLE_VALUE || interface_data == nullptr ||
      interface_data->Reserved == 0 || interface_data->Reserved > set->paths.size()) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  const std::string& path = set->paths[interface_data->Reserved - 1];
  // The header up to `DevicePath`, plus the path and its NUL. A 20-character path needs the offset
  // plus 21.
  const DWORD needed =
      static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
  if (required_size != nullptr) {
    *required_size = needed;
  }
  // This is the first step of the usual two-call pattern: a null buffer of size 0 gets the
  // required size and ERROR_INSUFFICIENT_BUFFER.
  if (detail == nullptr) {
    return Fail(detail_size == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER, FALSE);
  }
  if (detail_size < offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + 1) {
    return Fail(ERROR_INVALID_USER_BUFFER, FALSE);  // too small to hold even the header
  }
  // `cbSize` must be the fixed structure size, not the buffer's size.
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
  }
  if (detail_size < needed) {
    return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
  return TRUE;
}

extern "C" BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  if (set == nullptr || set == INVALID_DEVINFO_HANDLE_VALUE) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  // The handle is invalid afterwards; the paths are freed with the set.
  delete set;
  return TRUE;
}
