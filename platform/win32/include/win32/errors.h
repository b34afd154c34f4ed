// Last-error codes and the per-thread last-error value of the API layer.
#pragma once

#include "win32/types.h"

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_DISK_FULL = 112;
// The list is not in numeric order (87 comes after 112), so look codes up by name.
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_NOT_OWNER = 288;
// CloseHandle marks each outstanding request of the handle with this code.
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
// GetOverlappedResult without wait reports this while the request still runs.
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
// Overlapped calls return FALSE with this when the request runs on.
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_INVALID_ACL = 1336;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
// Every request on a lost machine connection fails with this.
inline constexpr DWORD ERROR_DEVICE_REMOVED = 1617;

extern "C" {

// Last error of the calling thread; each thread has its own.
DWORD GetLastError();
// Fail sets this and returns its result; other threads keep their own value.
void SetLastError(DWORD code);

}  // extern "C"
