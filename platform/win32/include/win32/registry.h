// The registry: keys under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, values
// of type REG_SZ, REG_BINARY and REG_DWORD (any type number is kept). Key
// and value names are compared without regard to case and keep the case in
// which they were first written. Every function returns an ERROR_* code.
//
// Non-volatile keys persist in the machine state folder, one text file per
// root ("hklm.reg", "hkcu.reg"); processes sharing the folder see each
// other's changes and never lose them. Each change is appended to the hive's
// journal ("hklm.reg.journal"), which is folded into the text file from
// time to time, so a change costs the same whatever the size of the hive. Volatile keys (and every key below
// one) live in the process that created them. Thread-safe.
#pragma once

#include "win32/handles.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LPBYTE = BYTE*;

inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Access rights are accepted and not enforced.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

extern "C" {

// Opens `sub_key` (backslash-separated, relative to `key`; null or empty:
// `key` itself). ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyA(HKEY key, LPCSTR sub_key, PHKEY result);

// Opens or creates `sub_key`, creating missing intermediate keys with the
// same options. `disposition` (optional) receives REG_CREATED_NEW_KEY or
// REG_OPENED_EXISTING_KEY. Keys below a volatile key are volatile.
LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR class_name, DWORD options,
                     REGSAM access, LPSECURITY_ATTRIBUTES attributes, PHKEY result,
                     LPDWORD disposition);

// Sets a value (null or empty name: the key's default value). REG_SZ data
// without a terminating zero gets one, so readers always find it.
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);

// Reads a value. `size` holds the buffer size and receives the value's
// size (REG_SZ counts its terminating zero). With a null `data` only the
// size (and type) is returned; a buffer too small gives ERROR_MORE_DATA.
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size);

// The value at `index` in the order the values were first written.
// `name_length` holds the name buffer's size in characters and receives the
// name's length without its zero. ERROR_NO_MORE_ITEMS past the last value;
// ERROR_MORE_DATA when the name or the data does not fit.
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_length, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD size);

// The name of the sub-key at `index`, sub-keys sorted without regard to
// case. ERROR_NO_MORE_ITEMS past the last; ERROR_MORE_DATA when it does not
// fit (with its zero) in `name_size` characters.
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD name_size);

LONG RegDeleteValueA(HKEY key, LPCSTR name);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise).
LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key);
LONG RegCloseKey(HKEY key);

// Returns when every change made so far to the key's hive is on the disk
// (changes are kept by the system at once; this guards them against a
// power loss).
LONG RegFlushKey(HKEY key);

// Deletes `sub_key` with all its sub-keys and values.
LONG SHDeleteKeyA(HKEY key, LPCSTR sub_key);

}  // extern "C"
