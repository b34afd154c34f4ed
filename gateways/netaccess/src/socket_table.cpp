// Parsing lines of /proc/net/tcp and tcp6.
#include "socket_table.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace netaccess {
namespace {

// Splits on spaces only, runs of them collapsing; a line's trailing newline stays on its last
// field, past the fields read here.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
      break;
    }
    line.remove_prefix(start);
    // find gives npos for the last field, and min turns that into the rest of the line.
    const size_t end = std::min(line.find(' '), line.size());
    fields.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return fields;
}

template <typename T>
bool Number(std::string_view text, int base, T* value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// "0100007F:55D5" or 32 hex digits, a colon and the port.
std::optional<Endpoint> ParseEndpoint(std::string_view text) {
  const size_t colon = text.find(':');
  // Eight hex digits before the colon are an IPv4 address, 32 are IPv6; any other length is not an
  // address.
  if (colon == std::string_view::npos || (colon != 8 && colon != 32)) {
    return std::nullopt;
  }
  std::uint32_t words[4] = {};
  // Each word is read as a number and copied back in host byte order, undoing how it was printed:
  // on a little-endian computer "0100007F" gives bytes 7F 00 00 01, i.e. 127.0.0.1.
  for (size_t i = 0; i < colon / 8; ++i) {
    if (!Number(text.substr(i * 8, 8), 16, &words[i])) {
      return std::nullopt;
    }
  }
  Endpoint endpoint;
  if (colon == 8) {
    // IPv4 ends are built mapped so they compare with the mapped ends from getpeername and
    // getsockname.
    endpoint.address[10] = endpoint.address[11] = 0xff;
    std::memcpy(endpoint.address.data() + 12, &words[0], 4);
  } else {
    std::memcpy(endpoint.address.data(), words, 16);
  }
  // The port is hexadecimal: "55D5" gives 21973.
  if (!Number(text.substr(colon + 1), 16, &endpoint.port)) {
    return std::nullopt;
  }
  return endpoint;
}

}  // namespace

std::optional<SocketLine> ParseSocketLine(std::string_view line) {
  const std::vector<std::string_view> fields = Fields(line);
  // The heading has enough fields but fails below, since "local_address" has no colon.
  if (fields.size() < 10) {
    return std::nullopt;
  }
  const std::optional<Endpoint> local = ParseEndpoint(fields[1]);
  const std::optional<Endpoint> remote = ParseEndpoint(fields[2]);
  SocketLine parsed;
  if (!local || !remote || !Number(fields[3], 16, &parsed.state) ||
      !Number(fields[7], 10, &parsed.uid) || !Number(fields[9], 10, &parsed.inode)) {
    return std::nullopt;
  }
  parsed.local = *local;
  parsed.remote = *remote;
  return parsed;
}

}  // namespace netaccess
