// Events, named mutexes, waits, critical sections, threads and Sleep.
#pragma once

#include <mutex>

#include "win32/handles.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD CREATE_SUSPENDED = 0x4;

// A critical section: one thread at a time, re-entrant for its owner.
// Our own layout; like the Windows one it must not be copied or moved.
struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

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

// Creates a mutex, owned by the caller when initial_owner is set and the
// mutex is new. A named mutex is visible to every process sharing the
// machine state folder: when the name exists already (here or in another
// process) the handle is valid and the last error is ERROR_ALREADY_EXISTS.
// The name disappears when its last holder closes it or ends, also by a
// crash. Ownership (waits and ReleaseMutex) is kept within the process.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// Starts `routine(parameter)` on a new thread. The handle is waitable (it is
// signaled when the routine has returned) and closing it does not stop the
// thread. The stack size is ignored; CREATE_SUSPENDED is not supported
// (ERROR_NOT_SUPPORTED).
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size,
                    LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags,
                    LPDWORD thread_id);
// STILL_ACTIVE while the thread runs, then its routine's result.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
DWORD GetCurrentThreadId();

void Sleep(DWORD milliseconds);

}  // extern "C"
