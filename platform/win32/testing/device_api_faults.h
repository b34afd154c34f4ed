// Test support: fault injection in front of the API layer's interface
// enumeration, device opens and device control. A test program that links
// this library replaces SetupDiGetDeviceInterfaceDetailA, CreateFileA and
// DeviceIoControl for every caller in the process (the program's
// definitions take precedence over the shared library's); without a fault
// armed they pass through unchanged.
#pragma once

#include "win32/win32.h"

namespace device_api_faults {

enum class DetailFault {
  kNone,
  kSizeUnknown,  // the size query reports 0 bytes needed
  kFails,        // the call with a buffer fails (ERROR_INVALID_USER_BUFFER)
};

// Arms a fault (kNone disarms) and starts a new record of buffer sizes.
void SetDetailFault(DetailFault fault);
// Smallest buffer size a caller passed with a detail record since the last
// SetDetailFault; 0xFFFFFFFF when none was passed.
DWORD SmallestDetailBuffer();

// While set, every CreateFileA fails with ERROR_FILE_NOT_FOUND.
void FailOpens(bool fail);
// CreateFileA calls that reached the API layer so far.
int OpensPassed();

// The next `count` DeviceIoControl calls with `code` fail at once with
// ERROR_GEN_FAILURE without reaching the driver.
void FailControls(DWORD code, int count);

}  // namespace device_api_faults
