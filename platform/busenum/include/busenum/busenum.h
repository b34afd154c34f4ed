// The bus enumerator: its device interface class, the plug-in request and
// its record, and the test hook that makes it refuse a request.
#pragma once

#include <cstddef>

#include "substrate/io_objects.h"

// {781AB6DA-EA05-444A-839C-C65D7D66626E}
inline constexpr GUID GUID_BUSENUM_INTERFACE_CLASS = {
    0x781AB6DA, 0xEA05, 0x444A, {0x83, 0x9C, 0xC6, 0x5D, 0x7D, 0x66, 0x62, 0x6E}};

// Plug-in request: device type FILE_DEVICE_BUS_EXTENDER, function 0,
// buffered, any access.
inline constexpr ULONG IOCTL_BUSENUM_PLUGIN_HARDWARE =
    CTL_CODE(FILE_DEVICE_BUS_EXTENDER, 0, METHOD_BUFFERED, FILE_ANY_ACCESS);
static_assert(IOCTL_BUSENUM_PLUGIN_HARDWARE == 0x2A0000);

// The plug-in record (little-endian, 42 bytes as the client sends it): the
// header size (8), the serial number of the new device, then its hardware
// identifiers as a UTF-16 multi-string (each ended by a zero character, the
// list by a second one).
#pragma pack(push, 1)
struct BUSENUM_PLUGIN_HARDWARE {
  ULONG Size;
  ULONG SerialNo;
  WCHAR HardwareIDs[17];
};
#pragma pack(pop)
static_assert(sizeof(BUSENUM_PLUGIN_HARDWARE) == 42);
static_assert(offsetof(BUSENUM_PLUGIN_HARDWARE, HardwareIDs) == 8);

extern "C" {

// Test hook: the n-th plug-in request from now on (1 = the next one) is
// refused with STATUS_UNSUCCESSFUL; 0 refuses none.
void BusenumRefuseRequest(ULONG n);

}  // extern "C"
