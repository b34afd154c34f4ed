// Events, named mutexes, waits, critical sections, threads and Sleep.
#pragma once

#include "win32/handles.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

extern "C" {

// Creates an event; manual_reset selects manual or auto reset. The name is
// accepted and ignored: events are private to the process.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                    LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// WAIT_OBJECT_0 when the object was (or became) signaled within the limit,
// WAIT_TIMEOUT when the limit passed, WAIT_FAILED with ERROR_INVALID_HANDLE
// for a handle that is not open or not waitable.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

void Sleep(DWORD milliseconds);

}  // extern "C"
