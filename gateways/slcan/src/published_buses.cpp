// Writing and reading dev/buses.
#include <slcan/published_buses.h>

#include <fstream>
#include <sstream>

namespace slcan {

std::string FormatPublishedBuses(const std::vector<BusLink>& links) {
  std::string text;
  for (const BusLink& link : links) {
    text += link.name + " " + link.link + "\n";
  }
  return text;
}

std::vector<BusLink> ParsePublishedBuses(std::string_view text) {
  std::vector<BusLink> links;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    // "name link": the link is everything after the first space (a state
    // folder may have spaces in its path).
    const std::size_t space = line.find(' ');
    if (space == 0 || space == std::string_view::npos || space + 1 == line.size()) {
      continue;
    }
    links.push_back({std::string(line.substr(0, space)), std::string(line.substr(space + 1))});
  }
  return links;
}

std::optional<std::vector<BusLink>> ReadPublishedBuses(const std::filesystem::path& state_dir) {
  std::ifstream file(state_dir / "dev" / kBusesFile);
  if (!file) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  return ParsePublishedBuses(text.str());
}

}  // namespace slcan
