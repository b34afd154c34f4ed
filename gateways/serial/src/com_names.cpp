// Reading the driver's COM names from the device map.
#include "com_names.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include <common/parse_number.h>

#include "win32/errors.h"
#include "win32/registry.h"

namespace serial {
namespace {

constexpr char kDevicePrefix[] = "\\Device\\Qelvcan";
constexpr int kMaxCom = 2048;

// n from "COM<n>", or 0.
int ComNumber(const char* text, DWORD size) {
  // Registry string data usually counts its terminating null in `size`, so a trailing null is
  // dropped and "COM3" plus its null becomes the four-character "COM3"; a size of 0 gives an empty
  // name.
  const std::string name(text, size > 0 && text[size - 1] == '\0' ? size - 1 : size);
  // Four to seven characters is "COM" followed by one to four more characters, and the prefix is
  // compared without regard to case, so "com12" also counts.
  if (name.size() < 4 || name.size() > 7 || strncasecmp(name.c_str(), "COM", 3) != 0) {
    return 0;
  }
  // The rest must be a number from 1 to kMaxCom; anything else gives 0, which callers treat as no
  // COM name, so "COM0" and "COM2049" both give 0.
  return lorvik::ParseNumber(std::string_view(name).substr(3), 1, kMaxCom).value_or(0);
}

}  // namespace

std::set<int> PublishedComNumbers() {
  std::set<int> numbers;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return numbers;
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    char data[64];
    DWORD name_length = sizeof name;
    DWORD size = sizeof data;
    DWORD type = 0;
    const LONG result = RegEnumValueA(key, index, name, &name_length, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &size);
    if (result == ERROR_NO_MORE_ITEMS) {
      break;
    }
    // A value whose name or data did not fit the buffers fails to enumerate and is skipped here,
    // as is any non-string value or one whose name lacks the device prefix.
    if (result != ERROR_SUCCESS || type != REG_SZ ||
        strncasecmp(name, kDevicePrefix, sizeof kDevicePrefix - 1) != 0) {
      continue;
    }
    if (const int number = ComNumber(data, size)) {
      numbers.insert(number);
    }
  }
  RegCloseKey(key);
  return numbers;
}

}  // namespace serial
