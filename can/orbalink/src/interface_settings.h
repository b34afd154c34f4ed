// Which real CAN interface a channel of the SocketCAN (0x40) and SLCAN (0x41)
// device types uses when its mapping names none: the machine's
// interfaces.ini in the machine state folder.
//
//   [SocketCAN]
//   ; the network interfaces of card 0, channel 0 first
//   Card0=can0,can1,vcan0,vcan1
//   [SLCAN]
//   ; the tty of card 0, with an optional line speed
//   Card0=/dev/ttyUSB0@115200
//
// A missing file, key or list entry gives the default; a value that does
// not parse gives the default too, with a warning on standard error.
#pragma once

#include <win32/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace orbalink {

// A tty setting "path" or "path@speed".
struct TtyName {
  std::string path;
  DWORD speed = 0;  // line speed in bit/s; 0 keeps the tty's own
};

// A name the kernel accepts for a network interface: 1 to 15 characters,
// not "." or "..", without "/", ":" or white space.
bool IsInterfaceName(const std::string& name);
// "/dev/ttyUSB0" or "/dev/ttyUSB0@115200": an absolute path without white
// space, and an optional decimal speed of 1 to 10^8; none otherwise.
std::optional<TtyName> ParseTtyName(const std::string& text);

// The machine state folder's interfaces.ini.
std::filesystem::path InterfaceSettingsFile();
// The channel-th interface listed for the card, else "can<channel>".
std::string SocketCanInterface(DWORD card, DWORD channel);
// The tty setting of the card as written ("path" or "path@speed"), else
// "/dev/ttyACM<card>"; ParseTtyName splits it.
std::string SlcanTty(DWORD card);

}  // namespace orbalink
