// Conversion between code pages and UTF-16: UTF-8 (65001) and the Chinese
// (simplified) code page 936, which is also this machine's ANSI code page.
#pragma once

#include "win32/types.h"

using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr UINT CP_GBK = 936;
// Fail on bytes that are not text in the code page, instead of replacing
// them by U+FFFD.
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;

extern "C" {

// The code page that CP_ACP stands for: 936.
UINT GetACP();

// Converts `size` bytes of `text` (-1: up to and including its zero) from
// `code_page` to UTF-16 into `wide` (`wide_size` units; 0: only count).
// Returns the units written or needed; 0 with ERROR_NO_UNICODE_TRANSLATION
// for invalid text under MB_ERR_INVALID_CHARS, ERROR_INSUFFICIENT_BUFFER
// when `wide` is too small, ERROR_INVALID_PARAMETER for other code pages.
INT MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, INT size, LPWSTR wide,
                        INT wide_size);

// The reverse; characters the code page lacks become "?". The last two
// parameters are accepted and ignored.
INT WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, INT wide_size, LPSTR text,
                        INT size, LPCSTR default_char, BOOL* used_default);

}  // extern "C"
