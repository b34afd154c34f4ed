// Reading what the machine publishes about its gateways.
#include "share/machine_publications.h"

#include <win32/profile.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace name_share {
namespace {

// Highest COM number a ports line may name; lines naming a number outside 1..kMaxCom are skipped.
constexpr int kMaxCom = 2048;

// Strips spaces and tabs from both ends, and also a trailing carriage return, so a CRLF file
// parses like an LF one.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Calls take(line) for each line of text.
template <typename Take>
void EachLine(std::string_view text, Take take) {
  // A trailing newline gives no empty last line. Blank lines inside the text are passed on as
  // empty views.
  while (!text.empty()) {
    // When there is no newline, find gives npos, and min turns it into the end of the text for the
    // last line.
    const size_t end = std::min(text.find('\n'), text.size());
    take(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// Returns nullopt only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A field written as "-" means none and becomes an empty string.
std::string Field(std::string_view text) { return text == "-" ? std::string() : std::string(text); }

// Reads a key from gateways.ini in dir through the profile API. A missing key gives fallback, and
// a value longer than the 1024-byte buffer comes back cut. length is the number of characters
// copied, without the terminator.
std::string Setting(const std::filesystem::path& dir, const char* section, const char* key,
                    const char* fallback) {
  char value[1024];
  const std::string file = (dir / "gateways.ini").string();
  const DWORD length =
      GetPrivateProfileStringA(section, key, fallback, value, sizeof value, file.c_str());
  return std::string(value, length);
}

}  // namespace

std::vector<PublishedPort> ParsePublishedPorts(std::string_view text) {
  std::vector<PublishedPort> ports;
  EachLine(text, [&](std::string_view line) {
    // The link is everything between the first and the last space (a
    // machine folder may have spaces in its path).
    const size_t first = line.find(' ');
    const size_t last = line.rfind(' ');
    // A line needs two distinct spaces with something between them and must start with COM. For
    // example, "COM7 /x" has one space, so first equals last and the line is skipped.
    if (first == std::string_view::npos || last <= first + 1 || line.substr(0, 3) != "COM") {
      return;
    }
    PublishedPort port;
    const std::string_view number = line.substr(3, first - 3);
    // from_chars must consume every digit between "COM" and the first space, so "COMx" is
    // rejected, while "COM0" and "COM2049" fail the range check.
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), port.com);
    if (error != std::errc() || end != number.data() + number.size() || port.com < 1 ||
        port.com > kMaxCom) {
      return;
    }
    // For "COM5 /home/a b/dev/COM5 url", first is 4 and last is the space before the URL, so the
    // link keeps its inner space.
    port.link = Field(line.substr(first + 1, last - first - 1));
    port.url = Field(line.substr(last + 1));
    ports.push_back(std::move(port));
  });
  return ports;
}

std::vector<PublishedBus> ParsePublishedBuses(std::string_view text) {
  std::vector<PublishedBus> buses;
  EachLine(text, [&](std::string_view line) {
    const size_t space = line.find(' ');
    // The line is split at its first space; both the name and the link must be non-empty. A line
    // starting with a space or holding no space is skipped, and the link may contain spaces.
    if (space == 0 || space == std::string_view::npos || space + 1 == line.size()) return;
    buses.push_back({std::string(line.substr(0, space)), std::string(line.substr(space + 1))});
  });
  return buses;
}

// Keeps the trimmed names of a comma-separated list of name=value entries. Entries without '=' or
// with nothing before it are dropped, so " can0=0:0, vbus = 1:2 ,=0:1,plain" gives can0 and vbus.
std::vector<std::string> ParseBusNames(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty()) {
    const size_t comma = std::min(list.find(','), list.size());
    const std::string_view entry = Trimmed(list.substr(0, comma));
    list.remove_prefix(std::min(comma + 1, list.size()));
    const size_t equals = entry.find('=');
    if (equals != 0 && equals != std::string_view::npos) {
      names.emplace_back(Trimmed(entry.substr(0, equals)));
    }
  }
  return names;
}

// nullopt means dev/ports could not be opened; an empty vector means it was read but no line
// parsed.
std::optional<std::vector<PublishedPort>> ReadPublishedPorts(const std::filesystem::path& dir) {
  const std::optional<std::string> text = ReadText(dir / "dev" / "ports");
  if (!text) return std::nullopt;
  return ParsePublishedPorts(*text);
}

std::optional<std::vector<PublishedBus>> ReadPublishedBuses(const std::filesystem::path& dir) {
  const std::optional<std::string> text = ReadText(dir / "dev" / "buses");
  if (!text) return std::nullopt;
  return ParsePublishedBuses(*text);
}

std::optional<std::string> ReadSocketcandAddress(const std::filesystem::path& dir) {
  std::ifstream file(dir / "socketcand.address");
  std::string address;
  // Only the first line counts; a missing file or an empty first line gives nullopt.
  if (!std::getline(file, address) || address.empty()) return std::nullopt;
  return address;
}

std::string ReadAllowedClients(const std::filesystem::path& dir, const char* section) {
  // An absent key and an all-blank value both give an empty string.
  return std::string(Trimmed(Setting(dir, section, "AllowedClients", "")));
}

std::vector<std::string> ReadSocketcandBusNames(const std::filesystem::path& dir) {
  // The fallback value lets a missing Buses key, which gives the four default buses, be told apart
  // from a key set to an empty list, which gives no names.
  const std::string list = Setting(dir, "socketcand", "Buses", "\x01");
  if (list == "\x01") return {"can0", "can1", "can2", "can3"};
  return ParseBusNames(list);
}

std::string HostOf(std::string_view address) {
  if (const size_t scheme = address.find("://"); scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
  }
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    // With no closing bracket, npos passes through and everything after '[' is kept.
    return std::string(address.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  return std::string(address.substr(0, address.rfind(':')));
}

bool IsLoopbackHost(std::string_view host) {
  // An IPv4-mapped IPv6 address is judged by its IPv4 part. Loopback means ::1 or any host
  // starting with "127.".
  if (host.substr(0, 7) == "::ffff:") host.remove_prefix(7);
  return host == "::1" || host.substr(0, 4) == "127.";
}

}  // namespace name_share
