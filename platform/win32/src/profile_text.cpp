// Parsing and editing of profile file text.
#include "profile_text.h"

#include <algorithm>
#include <cctype>

namespace win32 {

namespace {

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

// The name of a "[section]" line, if the line is one: it runs to the
// line's last "]"; a line with no "]" is not a header.
std::optional<std::string_view> SectionHeader(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') {
    return std::nullopt;
  }
  const std::size_t close = line.rfind(']');
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  return Trim(line.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
  line = Trim(line);
  return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// Name and raw value of a "key=value" line, if the line is one.
std::optional<std::pair<std::string_view, std::string_view>> KeyLine(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (IsComment(line) || equals == std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{Trim(line.substr(0, equals)), line.substr(equals + 1)};
}

// A value trimmed of blanks and of one pair of enclosing quotes.
std::string CleanValue(std::string_view value) {
  value = Trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

}  // namespace

ProfileText::ProfileText(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) {
    byte_order_mark_ = true;
    text.remove_prefix(kByteOrderMark.size());
  }
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    std::string ending = end == std::string_view::npos ? "" : "\n";
    if (!ending.empty() && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      ending = "\r\n";
      newline_ = ending;
    }
    lines_.push_back({std::string(line), std::move(ending)});
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
}

std::optional<ProfileText::Range> ProfileText::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionHeader(lines_[i].text);
    if (name && SameName(*name, Trim(section))) {
      std::size_t end = i + 1;
      while (end < lines_.size() && !SectionHeader(lines_[end].text)) {
        ++end;
      }
      return Range{i, end};
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> ProfileText::FindKey(const Range& range, std::string_view key) const {
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    const auto entry = KeyLine(lines_[i].text);
    if (entry && SameName(entry->first, Trim(key))) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ProfileText::Find(std::string_view section,
                                             std::string_view key) const {
  const auto range = FindSection(section);
  const auto line = range ? FindKey(*range, key) : std::nullopt;
  if (!line) {
    return std::nullopt;
  }
  return CleanValue(KeyLine(lines_[*line].text)->second);
}

std::vector<std::string> ProfileText::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (const auto name = SectionHeader(line.text)) {
      names.emplace_back(*name);
    }
  }
  return names;
}

std::vector<std::string> ProfileText::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  if (const auto range = FindSection(section)) {
    for (std::size_t i = range->header + 1; i < range->end; ++i) {
      if (const auto entry = KeyLine(lines_[i].text)) {
        names.emplace_back(entry->first);
      }
    }
  }
  return names;
}

void ProfileText::AppendLine(std::size_t at, std::string text) {
  // The line before the new one may lack an ending (last line of the file).
  if (at > 0 && lines_[at - 1].ending.empty()) {
    lines_[at - 1].ending = newline_;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), {std::move(text), newline_});
}

void ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string entry_value(Trim(value));
  const auto range = FindSection(section);
  if (!range) {
    AppendLine(lines_.size(), "[" + std::string(Trim(section)) + "]");
    AppendLine(lines_.size(), std::string(Trim(key)) + "=" + entry_value);
    return;
  }
  if (const auto line = FindKey(*range, key)) {
    const std::string name(KeyLine(lines_[*line].text)->first);
    lines_[*line].text = name + "=" + entry_value;
    return;
  }
  // After the section's last non-blank line, so blank lines that separate
  // it from the next section stay where they are.
  std::size_t at = range->end;
  while (at > range->header + 1 && Trim(lines_[at - 1].text).empty()) {
    --at;
  }
  AppendLine(at, std::string(Trim(key)) + "=" + entry_value);
}

void ProfileText::DeleteKey(std::string_view section, std::string_view key) {
  const auto range = FindSection(section);
  if (const auto line = range ? FindKey(*range, key) : std::nullopt) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*line));
  }
}

void ProfileText::DeleteSection(std::string_view section) {
  if (const auto range = FindSection(section)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
  }
}

std::string ProfileText::Text() const {
  std::string text(byte_order_mark_ ? kByteOrderMark : std::string_view{});
  for (const Line& line : lines_) {
    text += line.text;
    text += line.ending;
  }
  return text;
}

}  // namespace win32
