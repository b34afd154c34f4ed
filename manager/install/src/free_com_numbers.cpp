// ScanFreeComNumbers: the COM numbers no serial port of the machine holds.
#include <win32/registry.h>

#include <array>
#include <string>

#include <share/control_ini.h>

#include "install/install_ports.h"
#include "install/registry.h"

namespace name_install {

// Each value's data is a port name such as "COM5", read after its first three characters; the test
// shows "COM0", "COM4000" and "LPT" marking nothing.
std::vector<DWORD> ScanFreeComNumbers() {
  std::array<bool, kComListCapacity> used{};
  CRegistry serialComm(HKEY_LOCAL_MACHINE);
  if (serialComm.Open("HARDWARE\\DEVICEMAP\\SERIALCOMM")) {
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    // A value whose name or data does not fit in 260 bytes is passed over rather than ending the
    // scan.
    while (serialComm.NextValue(name, type, data, 260, 260)) {
      const std::string text(data.begin(), data.end());
      const INT number = text.size() > 3 ? name_share::AtoI(text.c_str() + 3) : 0;
      if (number >= 1 && static_cast<DWORD>(number) <= kHighestOfferedCom) {
        used[static_cast<std::size_t>(number)] = true;
      }
    }
  }
  // Ascending from 1, so the install flow takes the lowest free numbers first.
  std::vector<DWORD> free;
  for (DWORD number = 1; number <= kHighestOfferedCom; ++number) {
    if (!used[number]) {
      free.push_back(number);
    }
  }
  return free;
}

}  // namespace name_install
