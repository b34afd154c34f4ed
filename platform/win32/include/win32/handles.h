// Handles to kernel objects and CloseHandle.
#pragma once

#include <cstdint>

#include "win32/types.h"

using HANDLE = void*;
using LPHANDLE = HANDLE*;

// The value CreateFileA and friends return on failure (all bits set).
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

extern "C" {

// Releases one handle. When it was the object's last handle, the object's
// cleanup runs on the calling thread before this returns. FALSE with
// ERROR_INVALID_HANDLE for an unknown, null or already closed handle.
BOOL CloseHandle(HANDLE handle);

}  // extern "C"

// Creation attributes of a kernel object; accepted and ignored (every object
// here has the default security and is not inherited).
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
