// ShellExecuteA: starting programs and opening documents.
#pragma once

#include "win32/system_info.h"

struct HWND__;
using HWND = HWND__*;

inline constexpr INT SW_HIDE = 0;
inline constexpr INT SW_SHOWNORMAL = 1;
inline constexpr INT SW_SHOW = 5;

// Results of 32 or less.
inline constexpr INT SE_ERR_FNF = 2;
inline constexpr INT SE_ERR_PNF = 3;
inline constexpr INT SE_ERR_OOM = 8;
inline constexpr INT SE_ERR_NOASSOC = 31;

extern "C" {

// With the verb "open" (or null): starts `file` when it is an executable,
// with `parameters` split as a Windows command line (quotes group, "\""
// is a quote) and `directory` (null: the current one) as its working
// folder, without waiting for it; hands any other existing file to
// xdg-open. `file` is looked up in `directory` first, then as given, and
// without a slash also on PATH; "x.exe" that does not exist is also tried
// as "x". Returns a value above 32 on success; SE_ERR_FNF (missing file),
// SE_ERR_PNF (missing working folder), SE_ERR_NOASSOC (other verbs, or
// nothing to open the file with) or SE_ERR_OOM otherwise, having started
// nothing. Started programs are never left as zombies. The window and the
// show mode are ignored.
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                        LPCSTR directory, INT show);

}  // extern "C"
