// Device I/O: opening devices of the kernel substrate ("\\.\COM5",
// device interface paths, with an optional "\name" after the device),
// synchronous and overlapped read, write and device control, overlapped
// results, CancelIo.
//
// Buffer rule: the substrate works on its own copy of every buffer. The
// caller's output buffer, OVERLAPPED record and event stay registered with
// the handle until the request completes, and are written then. CancelIo
// only asks the driver to cancel: a request whose driver has a cancel
// routine ends (usually as cancelled), one without stays pending until the
// driver completes it, and its data still reach the caller's buffer, as on
// Windows; the caller keeps its memory until the request has ended.
// CloseHandle detaches every outstanding request of the handle: it marks
// the OVERLAPPED cancelled (ERROR_OPERATION_ABORTED) and signals the event,
// and after it returns nothing is ever written to those requests' buffers,
// records or events, even if the driver completes them later.
#pragma once

#include "win32/handles.h"

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

struct OVERLAPPED {
  ULONG_PTR Internal;      // the request's status; STATUS_PENDING (0x103) while it runs
  ULONG_PTR InternalHigh;  // bytes transferred
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;           // manual-reset event signalled at completion, or null
};
using LPOVERLAPPED = OVERLAPPED*;

inline bool HasOverlappedIoCompleted(const OVERLAPPED* overlapped) {
  return overlapped->Internal != 0x103;
}

extern "C" {

// Opens a device of the substrate. Other paths fail with
// ERROR_PATH_NOT_FOUND (this layer opens no ordinary files). With
// FILE_FLAG_OVERLAPPED, requests that name an OVERLAPPED run
// asynchronously; requests without one always wait for their completion.
HANDLE CreateFileA(LPCSTR file_name, DWORD desired_access, DWORD share_mode,
                   LPSECURITY_ATTRIBUTES attributes, DWORD creation_disposition,
                   DWORD flags_and_attributes, HANDLE template_file);

// Overlapped: TRUE when the request completed at once; FALSE with
// ERROR_IO_PENDING when it runs on; FALSE with the mapped error otherwise.
// The event is reset when the request starts and set when it completes.
BOOL DeviceIoControl(HANDLE device, DWORD io_control_code, LPVOID in_buffer, DWORD in_size,
                     LPVOID out_buffer, DWORD out_size, LPDWORD bytes_returned,
                     LPOVERLAPPED overlapped);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes_to_read, LPDWORD bytes_read,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes_to_write, LPDWORD bytes_written,
               LPOVERLAPPED overlapped);

// Without `wait`: ERROR_IO_INCOMPLETE while the request runs.
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes_transferred,
                         BOOL wait);

// Asks for cancellation of the calling thread's outstanding requests on the
// handle; they stay registered until they end (see the buffer rule above).
BOOL CancelIo(HANDLE file);

}  // extern "C"
