// The CAN card types the operator can choose, from "devtype.ini" in the
// program folder:
//
//   [Type]
//   Count=2
//   Type0=1|虚拟CAN总线|4      code (hexadecimal) | name | channel count (decimal)
//   Type1=2|回显CAN|2
#pragma once

#include <win32/types.h>

#include <optional>
#include <string>
#include <vector>

namespace name_sysconfig {

struct CDevType {
  BYTE code = 0;      // the CAN library's device type number (DevType of a mapping)
  BYTE channels = 0;  // CAN channels of a card; the dialog offers 0..channels - 1
  std::string name;   // shown in the card type choice and the port lists
};

// "%x|name|count": the code is the hexadecimal number at the start (low 8
// bits), the name runs to the second "|", the channel count is the C
// library's integer conversion of the rest (low 8 bits). None with fewer
// than two "|".
//   "3|card A|2" -> 3, "card A", 2      "a|b|c" -> 10, "b", 0
std::optional<CDevType> ParseDevTypeLine(const std::string& line);

// The types of a "devtype.ini" file, in file order (at most 99 characters
// of each value read; texts of a GBK file converted).
std::vector<CDevType> LoadDevTypes(const std::string& path);

// The process's list, loaded from the program folder's "devtype.ini" on
// first use and kept once it holds a type (while it is empty every call
// reads the file again). Called on the user-interface thread.
const std::vector<CDevType>& GetDevTypes();
// The first type of the process's list (or of `types`) with `code`, or null.
const CDevType* FindDevType(BYTE code);
const CDevType* FindDevType(const std::vector<CDevType>& types, BYTE code);

}  // namespace name_sysconfig
