// The service channel to the qelvcan driver: finding a port device of the
// driver among the COM port interfaces, opening its channel, and sending
// private requests with or without a time limit. Used by the bridge and by
// the removal tool.
#pragma once

#include "win32/device_io.h"
#include "win32/setupapi.h"
#include "win32/win32.h"

namespace port_channel {

// The legacy (9x) driver's device name.
inline constexpr char kLegacyDevice[] = "\\\\.\\QVSERIAL.VXD";

// Opens the service channel: on the legacy platform the legacy device;
// otherwise the first COM port interface whose device answers the driver's
// signature, opened with "\256" appended for overlapped I/O. Prints the
// diagnostic lines of the search to standard output. INVALID_HANDLE_VALUE
// when no device qualifies.
HANDLE OpenChannel(bool legacy);

// Whether the device at `path` answers IOCTL_QELVCAN_GET_SIGNATURE with the
// driver's signature.
bool ProbeSignature(const char* path);

// Sends one request on an overlapped handle and waits at most `timeoutMs`
// for it. On time-out the request is cancelled and waited for until it
// really ends, since it may write the caller's buffers until then: ended as
// cancelled or failed, the result is ERROR_TIMEOUT; completed with success
// meanwhile, it keeps its result, so no byte it carried is lost.
bool DeviceIoControlTimed(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                          DWORD outSize, DWORD* returned, DWORD timeoutMs);

// Sends one request without an overlapped block; success also when the call
// fails but the last error is 0.
bool DeviceIoControlPlain(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                          DWORD outSize, DWORD* returned);

}  // namespace port_channel
