// Reading dev/ports.
#include "serial/published_ports.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace serial {
namespace {

constexpr std::string_view kNone = "-";
constexpr int kMaxCom = 2048;

// Field undoes WritePortsFile's "-" placeholder by turning it back into an empty string.
std::string Field(std::string_view text) { return text == kNone ? std::string() : std::string(text); }

// "COM<n> <link> <url>": the link is everything between the first and the
// last space, so a folder with spaces in its name still reads back.
std::optional<PortInfo> ParseLine(std::string_view line) {
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  // There must be at least one character between the first and last space. For example, in "COM3 -
  // -" the first space is at 4 and the last at 6, leaving "-", which becomes an empty link.
  if (first == std::string_view::npos || last <= first + 1 || line.substr(0, 3) != "COM") {
    return std::nullopt;
  }
  PortInfo port;
  const std::string_view number = line.substr(3, first - 3);
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), port.com);
  // The digits after "COM" must fill the whole number field and lie in 1..kMaxCom, so "COM3x" or
  // "COM0" is skipped.
  if (error != std::errc() || end != number.data() + number.size() || port.com < 1 ||
      port.com > kMaxCom) {
    return std::nullopt;
  }
  port.link = Field(line.substr(first + 1, last - first - 1));
  port.url = Field(line.substr(last + 1));
  return port;
}

}  // namespace

std::vector<PortInfo> ParsePublishedPorts(std::string_view text) {
  std::vector<PortInfo> ports;
  // Unparsable lines are skipped without error, and a last line without a newline is still read.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (std::optional<PortInfo> port = ParseLine(line)) {
      ports.push_back(std::move(*port));
    }
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return ports;
}

// A file that cannot be opened gives nullopt, which is distinct from an existing file with no
// ports.
std::optional<std::vector<PortInfo>> ReadPublishedPorts(const std::filesystem::path& state_dir) {
  std::ifstream file(state_dir / "dev" / kPortsFile, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  return ParsePublishedPorts(text.str());
}

std::string Rfc2217Url(const std::string& address, int port) {
  const bool v6 = address.find(':') != std::string::npos;
  return "rfc2217://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace serial
