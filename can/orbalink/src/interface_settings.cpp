// Reading interfaces.ini: the SocketCAN interfaces and SLCAN ttys of cards.
#include "interface_settings.h"

#include <win32/machine_dir.h>
#include <win32/profile.h>

#include <charconv>
#include <cstdio>
#include <string_view>

namespace orbalink {
namespace {

// Upper bound in bit/s on the optional tty speed; ParseTtyName refuses anything above it, and also
// refuses 0.
constexpr DWORD kMaxSpeed = 100000000;

// The value of Card<card> in `section`; none when the file or key is missing.
std::optional<std::string> CardValue(const char* section, DWORD card) {
  std::filesystem::path file;
  try {
    file = InterfaceSettingsFile();
  } catch (const std::filesystem::filesystem_error&) {
    return std::nullopt;  // no machine state folder: no settings
  }
  const std::string key = "Card" + std::to_string(card);
  char buffer[1024];
  // The one-byte default is the only way a missing key can be told from a present one: a missing
  // key comes back as exactly that byte with length 1. A present but empty key gives length 0,
  // which callers treat like a missing one.
  const DWORD length =
      GetPrivateProfileStringA(section, key.c_str(), "\x01", buffer, sizeof buffer, file.c_str());
  if (length == 1 && buffer[0] == '\x01') {
    return std::nullopt;
  }
  return std::string(buffer, length);
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The index-th entry of a comma-separated list, trimmed; none past its end.
std::optional<std::string> ListEntry(std::string_view list, DWORD index) {
  // Example: "can0, can1" with index 1 cuts "can0," on the first pass and returns the trimmed
  // "can1" on the second. With index 2 the second pass finds no comma and returns none. "a,,b"
  // with index 1 gives an empty entry.
  for (DWORD i = 0;; ++i) {
    const std::size_t comma = list.find(',');
    if (i == index) {
      return std::string(Trimmed(list.substr(0, comma)));
    }
    if (comma == std::string_view::npos) {
      return std::nullopt;
    }
    list.remove_prefix(comma + 1);
  }
}

void Warn(const char* section, DWORD card, const std::string& value, const std::string& used) {
  std::fprintf(stderr, "interfaces.ini: [%s] Card%u entry \"%s\" is not valid; using %s\n",
               section, static_cast<unsigned>(card), value.c_str(), used.c_str());
}

}  // namespace

// The size limit of fewer than 16 characters gives the 1 to 15 that the kernel allows.
bool IsInterfaceName(const std::string& name) {
  return !name.empty() && name.size() < 16 && name != "." && name != ".." &&
         name.find_first_of("/: \t\n\r\v\f") == std::string::npos;
}

std::optional<TtyName> ParseTtyName(const std::string& text) {
  const std::size_t at = text.find('@');
  // With no '@', the path is the whole text, because substr up to npos takes the rest.
  TtyName tty{text.substr(0, at), 0};
  if (tty.path.size() < 2 || tty.path.front() != '/' ||
      tty.path.find_first_of(" \t\n\r\v\f") != std::string::npos) {
    return std::nullopt;
  }
  if (at != std::string::npos) {
    const std::string_view speed = std::string_view(text).substr(at + 1);
    const auto end = speed.data() + speed.size();
    // from_chars stops at the first non-digit and reports a value too large for a DWORD as an
    // error. So "@12x", "@" and "@99999999999" are all refused.
    const auto result = std::from_chars(speed.data(), end, tty.speed);
    if (speed.empty() || result.ec != std::errc() || result.ptr != end || tty.speed == 0 ||
        tty.speed > kMaxSpeed) {
      return std::nullopt;
    }
  }
  return tty;
}

std::filesystem::path InterfaceSettingsFile() {
  return win32::MachineStateDir() / "interfaces.ini";
}

std::string SocketCanInterface(DWORD card, DWORD channel) {
  const std::string fallback = "can" + std::to_string(channel);
  const auto list = CardValue("SocketCAN", card);
  const auto entry = list ? ListEntry(*list, channel) : std::nullopt;
  // An empty entry, such as the middle of "a,,b", falls back quietly without the warning.
  if (!entry || entry->empty()) {
    return fallback;
  }
  if (!IsInterfaceName(*entry)) {
    Warn("SocketCAN", card, *entry, fallback);
    return fallback;
  }
  return *entry;
}

std::string SlcanTty(DWORD card) {
  const std::string fallback = "/dev/ttyACM" + std::to_string(card);
  const auto value = CardValue("SLCAN", card);
  if (!value || value->empty()) {
    return fallback;
  }
  if (!ParseTtyName(*value)) {
    Warn("SLCAN", card, *value, fallback);
    return fallback;
  }
  // The text is returned as written, not split. SlcanTty's callers run ParseTtyName on it again.
  return *value;
}

}  // namespace orbalink
