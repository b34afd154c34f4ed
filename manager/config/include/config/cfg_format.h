// The ".lorvk" file's value formats: the mapping line, the "Install" bitmap
// and the Ferrox converter's part of a description. Pure functions over
// text, shared by the key layer and the fuzz target.
#pragma once

#include <common/vcom_map_item.h>
#include <win32/types.h>

#include <optional>
#include <string>
#include <vector>

namespace name_config {

// Characters of a description written to the file.
inline constexpr std::size_t kMaxDescChars = 230;
// The bitmap covers COM numbers 0..2047 in 256 bytes, 512 hexadecimal digits.
inline constexpr std::size_t kInstallBytes = 256;
// Device type code of the network-attached Ferrox converter.
inline constexpr BYTE kFerroxDevType = 12;
// Device type codes of a SocketCAN network interface and of an SLCAN
// adapter on a tty; their mappings may name the interface or tty (DevName).
inline constexpr BYTE kSocketCanDevType = 0x40;
inline constexpr BYTE kSlcanDevType = 0x41;

// "%d|%d|%d|%d|%s": PortNo (low 16 bits), DevType, DevIndex, CANIndex (low
// 8 bits each, each by the C library's integer conversion of the text
// before its "|"), then the description, "|" included, to the end. None
// when there are fewer than four "|". For type 12 the converter's address
// and ports are taken back from the description's end (FerroxSuffix), for
// types 0x40 and 0x41 the interface or tty (DevNameSuffix).
//   "5|3|0|1|line A"   -> COM5, type 3, card 0, channel 1, "line A"
//   "5|3|0|1|"         -> the same with an empty description
//   "5|3|0|1|a|b"      -> description "a|b"
//   "5|3|"             -> none
std::optional<VComMapItem> ParseMappingLine(const std::string& line);
// The line for `item`, with the first 230 characters of its description
// (characters of UTF-8 text, never a part of one).
std::string FormatMappingLine(const VComMapItem& item);

// The text the configuration dialog appends to a type 12 mapping's
// description, in the built-in language and in English.
std::string FerroxSuffix(const VComMapItem& item, bool english);
// Reads LocalPort, IPAddr and DevPort back from a description that ends
// with either form of the suffix; false (item unchanged) otherwise.
bool ParseFerroxSuffix(VComMapItem& item);

// The text the configuration dialog appends to the description of a type
// 0x40 or 0x41 mapping that names its interface or tty, in the built-in
// language and in English: "(网络接口:can0)", "(Network interface:can0)",
// "(串口设备:/dev/ttyUSB0)", "(TTY device:/dev/ttyUSB0)". Empty for
// other types and for an empty DevName (the machine's settings choose).
std::string DevNameSuffix(const VComMapItem& item, bool english);
// Reads DevName back from a description that ends with either form of the
// suffix of the item's type; false (item unchanged) otherwise.
bool ParseDevNameSuffix(VComMapItem& item);

// Pairs of hexadecimal digits into at most 256 bytes; a pair that does not
// begin with a digit gives 0, a trailing odd digit is ignored. The COM
// numbers 8 * i + b of the set bits, ascending; COM 0 is never wanted.
std::vector<DWORD> DecodeInstallBitmap(const std::string& text);
// 512 upper-case hexadecimal digits; numbers outside 1..2047 are left out.
std::string EncodeInstallBitmap(const std::vector<DWORD>& ports);

}  // namespace name_config
