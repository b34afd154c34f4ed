// Private profile (".ini") files.
#pragma once

#include "win32/types.h"

extern "C" {

// Copies the value of `key` in `section` of `file` into `buffer`, cut to
// size - 1 characters and zero-terminated, and returns the characters
// copied. A missing key, section or file (or one that cannot be read) gives
// `default_value` (null: empty) without its trailing blanks. A null
// `section` lists the section names, a null `key` the section's key names,
// each zero-terminated with one more zero at the end.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                               DWORD size, LPCSTR file);

// The value as a number: "0x" followed by hexadecimal digits, or decimal (an
// optional sign, then digits); 0 when the value begins with neither.
// `default_value` when the key is missing or its value is empty.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file);

// Sets `key` in `section` to `value`, creating the file, section or key as
// needed; a null `value` deletes the key, a null `key` the whole section.
// Every other line of the file is kept byte for byte, and the file is
// replaced atomically. FALSE (with the last error set) when the file cannot
// be read or written.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

}  // extern "C"
