// The check of a configuration file's sections.
#include "config/config_file_check.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace name_config {
namespace {

// Names are compared after lowering, so "[NETCFG]" and "[ NetCfg ]" both match.
constexpr const char* kSections[] = {"netcfg", "devconfig", "comcfg"};
constexpr char kBlanks[] = " \t\r\n\v\f";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The name of a section line ("[name]"), else empty.
std::string SectionName(const std::string& line) {
  const auto first = line.find_first_not_of(kBlanks);
  const auto last = line.find_last_not_of(kBlanks);
  // A line counts only when its first and last non-blank characters are "[" and "]".
  if (first == std::string::npos || line[first] != '[' || line[last] != ']' || last <= first) {
    return {};
  }
  const std::string inner = line.substr(first + 1, last - first - 1);
  const auto from = inner.find_first_not_of(kBlanks);
  // "[]" and "[ ]" give an empty name, which matches no section.
  if (from == std::string::npos) return {};
  return Lower(inner.substr(from, inner.find_last_not_of(kBlanks) - from + 1));
}

}  // namespace

bool IsConfigurationText(const std::string& text) {
  // An empty or blank-only text is accepted before any line is read.
  if (text.find_first_not_of(kBlanks) == std::string::npos) return true;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = SectionName(line);
    if (std::find(std::begin(kSections), std::end(kSections), name) != std::end(kSections)) {
      return true;
    }
  }
  return false;
}

bool IsConfigurationFile(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // The error code is not inspected; a status that is neither missing nor a regular file gives
  // false below.
  if (status.type() == std::filesystem::file_type::not_found) return true;
  if (!std::filesystem::is_regular_file(status)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // bad() catches a read error partway through, so a partial read is rejected rather than judged
  // on what was read.
  return !file.bad() && IsConfigurationText(text);
}

}  // namespace name_config
