// Mapping lines, the "Install" bitmap and the Ferrox suffix of descriptions.
#include "config/cfg_format.h"

#include <array>
#include <cstdio>

#include <share/control_ini.h>
#include <share/text_encoding.h>

namespace name_config {

namespace {

// The suffix "(<local>%d<ip>%s<device>%d)" in its two languages.
struct SuffixForm {
  const char* local;
  const char* ip;
  const char* device;
};
constexpr SuffixForm kBuiltIn{"(本机端口:", " Ferrox设备IP:", " 设备端口:"};
constexpr SuffixForm kEnglish{"(Local port:", " Ferrox device IP:", " Device port:"};

// The heads of "(<head><name>)" for the interface and the tty, in the
// built-in language and in English.
struct DevNameForm {
  const char* builtIn;
  const char* english;
};
constexpr DevNameForm kInterfaceForm{"(网络接口:", "(Network interface:"};
constexpr DevNameForm kTtyForm{"(串口设备:", "(TTY device:"};

// Only types 0x40 and 0x41 have a name suffix; null tells both callers there is none.
const DevNameForm* FormOf(BYTE devType) {
  return devType == kSocketCanDevType ? &kInterfaceForm
         : devType == kSlcanDevType   ? &kTtyForm
                                      : nullptr;
}

// The name inside "(<head><name>)" at the end of `desc`; none without it.
std::optional<std::string> NameAfter(const std::string& desc, const std::string& head) {
  // The last occurrence of the head is used and the name runs up to the final ")". For example, "x
  // (Network interface:can0)" gives "can0", while "(Network interface:)" gives none because the
  // name would be empty.
  const std::size_t at = desc.rfind(head);
  if (at == std::string::npos || desc.back() != ')') {
    return std::nullopt;
  }
  const std::size_t nameAt = at + head.size();
  if (nameAt >= desc.size() - 1) {
    return std::nullopt;
  }
  return desc.substr(nameAt, desc.size() - 1 - nameAt);
}

// A whole text that is an optional "-" and decimal digits.
std::optional<DWORD> WholeNumber(const std::string& text) {
  // Only an optional "-" followed by one to ten digits is accepted; an empty text or any other
  // character gives none.
  const std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() == start || text.size() > start + 10 ||
      text.find_first_not_of("0123456789", start) != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<DWORD>(name_share::AtoI(text));
}

bool ParseSuffix(VComMapItem& item, const SuffixForm& form) {
  const std::string& desc = item.Desc;
  const std::size_t local = desc.rfind(form.local);
  if (local == std::string::npos || desc.back() != ')') {
    return false;
  }
  const std::size_t localAt = local + std::string(form.local).size();
  const std::size_t ip = desc.find(form.ip, localAt);
  const std::size_t device = desc.rfind(form.device);
  if (ip == std::string::npos || device == std::string::npos || device < ip) {
    return false;
  }
  const std::size_t ipAt = ip + std::string(form.ip).size();
  const std::size_t deviceAt = device + std::string(form.device).size();
  const auto localPort = WholeNumber(desc.substr(localAt, ip - localAt));
  const auto devPort = WholeNumber(desc.substr(deviceAt, desc.size() - 1 - deviceAt));
  // It is all or nothing: the item is written only when both ports are whole numbers, so a failed
  // parse leaves it unchanged.
  if (!localPort || !devPort) {
    return false;
  }
  item.LocalPort = *localPort;
  item.IPAddr = desc.substr(ipAt, device - ipAt);
  item.DevPort = *devPort;
  return true;
}

// Returns the value of one hexadecimal digit, or -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

std::optional<VComMapItem> ParseMappingLine(const std::string& line) {
  std::array<INT, 4> numbers{};
  std::size_t at = 0;
  for (INT& number : numbers) {
    // Each number is the text up to the next "|". The text after the fourth "|" stays whole as the
    // description, so "|" inside it survives.
    const std::size_t bar = line.find('|', at);
    if (bar == std::string::npos) {
      return std::nullopt;
    }
    number = name_share::AtoI(line.substr(at, bar - at));
    at = bar + 1;
  }
  VComMapItem item;
  // Narrowing keeps the low bits: a port of 65541 becomes 5, and a type of 268 becomes 12.
  item.PortNo = static_cast<USHORT>(numbers[0]);
  item.DevType = static_cast<BYTE>(numbers[1]);
  item.DevIndex = static_cast<BYTE>(numbers[2]);
  item.CANIndex = static_cast<BYTE>(numbers[3]);
  item.Desc = line.substr(at);
  // Only type 12 descriptions are searched for the converter suffix. The name suffix is tried for
  // every type, but ParseDevNameSuffix returns false unless the type is 0x40 or 0x41.
  if (item.DevType == kFerroxDevType) {
    ParseFerroxSuffix(item);
  }
  ParseDevNameSuffix(item);
  return item;
}

std::string FormatMappingLine(const VComMapItem& item) {
  char numbers[64];
  // The numbers are printed unsigned, so the head never carries a sign and stays well inside 64
  // bytes.
  std::snprintf(numbers, sizeof numbers, "%u|%u|%u|%u|", static_cast<unsigned>(item.PortNo),
                static_cast<unsigned>(item.DevType), static_cast<unsigned>(item.DevIndex),
                static_cast<unsigned>(item.CANIndex));
  // Only the description is shortened.
  return numbers + name_share::FirstChars(item.Desc, kMaxDescChars);
}

std::string FerroxSuffix(const VComMapItem& item, bool english) {
  const SuffixForm& form = english ? kEnglish : kBuiltIn;
  // The text is built from the same heads ParseSuffix searches for, so the appended text is what
  // ParseFerroxSuffix reads back.
  return form.local + std::to_string(static_cast<INT>(item.LocalPort)) + form.ip + item.IPAddr +
         form.device + std::to_string(static_cast<INT>(item.DevPort)) + ")";
}

bool ParseFerroxSuffix(VComMapItem& item) {
  // The built-in form is tried first, and the English form only if it does not match.
  return ParseSuffix(item, kBuiltIn) || ParseSuffix(item, kEnglish);
}

std::string DevNameSuffix(const VComMapItem& item, bool english) {
  const DevNameForm* form = FormOf(item.DevType);
  // An empty DevName adds nothing to the description.
  if (form == nullptr || item.DevName.empty()) {
    return std::string();
  }
  return (english ? form->english : form->builtIn) + item.DevName + ")";
}

bool ParseDevNameSuffix(VComMapItem& item) {
  const DevNameForm* form = FormOf(item.DevType);
  // An empty description cannot hold a suffix.
  if (form == nullptr || item.Desc.empty()) {
    return false;
  }
  auto name = NameAfter(item.Desc, form->builtIn);
  if (!name) {
    name = NameAfter(item.Desc, form->english);
  }
  if (!name) {
    return false;
  }
  item.DevName = *name;
  return true;
}

std::vector<DWORD> DecodeInstallBitmap(const std::string& text) {
  std::vector<DWORD> ports;
  // The loop stops after 256 bytes or when fewer than two characters remain. For example, "20"
  // gives byte 0 = 0x20, whose bit 5 means COM5; "21" also sets bit 0, COM 0, which is skipped.
  for (std::size_t byte = 0; byte < kInstallBytes && 2 * byte + 1 < text.size(); ++byte) {
    const int high = HexDigit(text[2 * byte]);
    const int low = HexDigit(text[2 * byte + 1]);
    // A bad first digit voids the pair, while a bad second digit keeps the first digit alone. For
    // example, "Az" gives 10, which sets bits 1 and 3, so COM1 and COM3.
    const int value = high < 0 ? 0 : low < 0 ? high : high * 16 + low;
    for (DWORD bit = 0; bit < 8; ++bit) {
      const DWORD port = static_cast<DWORD>(byte) * 8 + bit;
      if ((value & (1 << bit)) != 0 && port != 0) {
        ports.push_back(port);
      }
    }
  }
  return ports;
}

std::string EncodeInstallBitmap(const std::vector<DWORD>& ports) {
  std::array<BYTE, kInstallBytes> bytes{};
  for (const DWORD port : ports) {
    // Port 0 and ports from 2048 up have no bit, and duplicate ports set the same bit once.
    if (port >= 1 && port < kInstallBytes * 8) {
      bytes[port / 8] |= static_cast<BYTE>(1u << (port % 8));
    }
  }
  std::string text;
  text.reserve(2 * kInstallBytes);
  for (const BYTE byte : bytes) {
    char pair[3];
    // Every byte becomes exactly two digits, so the text is always 512 characters.
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

}  // namespace name_config
