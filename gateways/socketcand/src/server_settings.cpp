// Reading the bus server's section of the machine's gateway settings.
#include <socketcand/server_settings.h>

#include <wire/socketcand_codec.h>

#include <win32/machine_dir.h>
#include <win32/profile.h>

#include <arpa/inet.h>

#include <charconv>
#include <set>
#include <utility>
#include <string_view>

namespace socketcand {
namespace {

constexpr char kSection[] = "socketcand";
constexpr DWORD kMaxCardIndex = 7;
constexpr DWORD kMaxChannel = 3;

std::string Value(const std::filesystem::path& file, const char* key, bool& present) {
  char buffer[1024];
  // The API copies the default into the buffer when the key is absent, so a one-byte "\x01" result
  // marks absence. A key present with an empty value returns length 0 and still counts as present.
  const DWORD length = GetPrivateProfileStringA(kSection, key, "\x01", buffer, sizeof buffer,
                                                file.c_str());
  present = !(length == 1 && buffer[0] == '\x01');
  return present ? std::string(buffer, length) : std::string();
}

template <typename T>
bool Number(std::string_view text, T low, T high, T& value) {
  T parsed{};
  // The whole text must parse and land in [low, high], or value is left untouched so the caller's
  // default stays. For example, "500k" fails because ptr stops at 'k', and " 5" fails on the
  // leading space.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || parsed < low ||
      parsed > high) {
    return false;
  }
  value = parsed;
  return true;
}

// "name=card:channel"
bool ParseBus(std::string_view entry, ServedBus& bus) {
  const std::size_t equals = entry.find('=');
  // The colon is searched from the equals sign on, so "vbus=1:2" gives name "vbus", devIndex 1 and
  // canIndex 2. A colon before the equals sign stays part of the name checked by IsBusName.
  const std::size_t colon = entry.find(':', equals == std::string_view::npos ? 0 : equals);
  if (equals == std::string_view::npos || colon == std::string_view::npos) {
    return false;
  }
  bus.name = entry.substr(0, equals);
  return IsBusName(bus.name) &&
         Number(entry.substr(equals + 1, colon - equals - 1), DWORD{0}, kMaxCardIndex,
                bus.devIndex) &&
         Number(entry.substr(colon + 1), DWORD{0}, kMaxChannel, bus.canIndex);
}

std::vector<ServedBus> ParseBuses(std::string_view list, std::vector<std::string>& warnings) {
  std::vector<ServedBus> buses;
  std::set<std::string> names;
  while (!list.empty()) {
    // A trailing comma ends the loop without an extra entry. An empty entry between two commas
    // fails ParseBus and is warned about as "".
    const std::size_t comma = std::min(list.find(','), list.size());
    std::string_view entry = list.substr(0, comma);
    list.remove_prefix(std::min(comma + 1, list.size()));
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    ServedBus bus;
    // Thanks to short-circuiting, names are recorded only for entries that parse. Of duplicates,
    // the first is kept and each later one is warned about.
    if (!ParseBus(entry, bus) || !names.insert(bus.name).second) {
      warnings.push_back("socketcand: bus entry \"" + std::string(entry) + "\" ignored");
      continue;
    }
    buses.push_back(bus);
  }
  return buses;
}

}  // namespace

std::vector<ServedBus> DefaultBuses() {
  std::vector<ServedBus> buses;
  // Card 0, channels 0 to kMaxChannel, named can0 to can3.
  for (DWORD channel = 0; channel <= kMaxChannel; ++channel) {
    buses.push_back({"can" + std::to_string(channel), 0, channel});
  }
  return buses;
}

std::filesystem::path GatewaySettingsFile() { return win32::MachineStateDir() / "gateways.ini"; }

ServerSettings ReadServerSettings(const std::filesystem::path& file,
                                  std::vector<std::string>& warnings) {
  ServerSettings settings;
  bool present = false;
  const auto warn = [&](const char* key, const std::string& value) {
    warnings.push_back(std::string("socketcand: ") + key + "=" + value + " ignored");
  };
  for (auto [key, flag] : {std::pair{"Enabled", &settings.enabled},
                           std::pair{"FreePortIfTaken", &settings.freePortIfTaken}}) {
    if (const std::string value = Value(file, key, present); present) {
      // Anything other than exactly "0" or "1" keeps the default and adds a warning.
      if (value == "0" || value == "1") {
        *flag = value == "1";
      } else {
        warn(key, value);
      }
    }
  }
  if (const std::string value = Value(file, "Address", present); present) {
    in_addr parsed{};
    if (inet_pton(AF_INET, value.c_str(), &parsed) == 1) {
      settings.address = value;
    } else {
      warn("Address", value);
    }
  }
  if (const std::string value = Value(file, "Port", present);
      present && !Number<std::uint16_t>(value, 0, 65535, settings.port)) {
    warn("Port", value);
  }
  if (const std::string value = Value(file, "Bitrate", present);
      present && !Number<std::uint32_t>(value, kSlowestBitrate, kFastestBitrate, settings.bitrate)) {
    warn("Bitrate", value);
  }
  if (const std::string value = Value(file, "Buses", present); present) {
    // A present Buses key replaces settings.buses entirely, so a list with no valid entry leaves
    // no buses.
    settings.buses = ParseBuses(value, warnings);
  }
  if (const std::string value = Value(file, "IdleSeconds", present);
      present && !Number<std::uint32_t>(value, 0, 86400, settings.idleSeconds)) {
    warn("IdleSeconds", value);
  }
  bool valid = true;
  // Read whether or not the key is present; an absent key passes the empty string Value returns.
  settings.allowed = netaccess::ReadAllowList(Value(file, "AllowedClients", present), &valid);
  if (!valid) {
    warn("AllowedClients", settings.allowed.text + " (no remote client admitted)");
  }
  // Warned only when the server is enabled and bound to a non-loopback address.
  if (settings.enabled && !netaccess::IsLoopbackAddress(settings.address)) {
    warnings.push_back(
        netaccess::NetworkWarning("the socketcand server", settings.address, settings.allowed));
  }
  return settings;
}

}  // namespace socketcand
