// GetVersion and GetModuleFileNameA.
#pragma once

#include "win32/types.h"

using HMODULE = void*;
using HINSTANCE = void*;

inline constexpr DWORD MAX_PATH = 260;

extern "C" {

// Windows XP (5.1, build 2600) by default. Windows 98 (4.10, top bit set)
// when LORVIK_WINDOWS_FAMILY is "9x" (read at each call) or a test chose it.
DWORD GetVersion();

// The full path of the running executable for a null module (other modules
// are not supported: 0 with ERROR_MOD_NOT_FOUND). Returns the length copied
// without the terminating zero; a buffer too small receives the path cut to
// size - 1 characters and zero-terminated, and the result is `size` with
// ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

}  // extern "C"
