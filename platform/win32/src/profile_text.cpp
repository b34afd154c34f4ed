// Parsing and editing of profile file text.
#include "profile_text.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

namespace win32 {

namespace {

// Strips spaces, tabs and carriage returns from both ends. An all-blank line comes back empty,
// which is how Set and SetMany recognise blank lines.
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

// ranges::equal needs equal lengths, so surrounding blanks must be trimmed first, which is why
// callers pass Trim(section) and Trim(key). Bytes are folded with tolower on their unsigned value,
// so "Main" matches "MAIN" but only single-byte letters fold.
bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

// The name of a "[section]" line, if the line is one: it runs to the
// line's last "]"; a line with no "]" is not a header.
std::optional<std::string_view> SectionHeader(std::string_view line) {
  // A header must start with "[" once blanks are trimmed. Anything after the closing "]" is
  // ignored.
  line = Trim(line);
  if (line.empty() || line.front() != '[') {
    return std::nullopt;
  }
  // The last "]" ends the name, so "[a]b]" names "a]b". Since the line starts with "[", close is
  // at least 1. For "[]" the name is empty but the line still counts as a header.
  const std::size_t close = line.rfind(']');
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  return Trim(line.substr(1, close - 1));
}

// A line counts as a comment when its first non-blank character is ";" or "#".
bool IsComment(std::string_view line) {
  line = Trim(line);
  return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// Name and raw value of a "key=value" line, if the line is one.
std::optional<std::pair<std::string_view, std::string_view>> KeyLine(std::string_view line) {
  // Only the first "=" splits the line, so "a=b=c" has key "a" and value "b=c". A comment line
  // containing "=" is not a key line, and "=x" gives an empty key name. The value is returned
  // untrimmed for CleanValue.
  const std::size_t equals = line.find('=');
  if (IsComment(line) || equals == std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{Trim(line.substr(0, equals)), line.substr(equals + 1)};
}

// A value trimmed of blanks and of one pair of enclosing quotes.
std::string CleanValue(std::string_view value) {
  // Blanks are trimmed first, then one pair of matching quotes is removed: "\" x \"" gives " x ".
  // A lone quote or mismatched quotes stay as they are.
  value = Trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// This is the trimmed, lower-cased form of a name. It is the key of every name map in Index,
// LookupKey and SetMany, so it must fold the same way SameName compares.
std::string Folded(std::string_view name) {
  std::string folded(Trim(name));
  std::ranges::transform(folded, folded.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return folded;
}

}  // namespace

// The mark is removed before splitting and remembered, so Text() puts it back.
ProfileText::ProfileText(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) {
    byte_order_mark_ = true;
    text.remove_prefix(kByteOrderMark.size());
  }
  // Each line keeps its own ending. "a\nb\n" gives two lines ending "\n" with no empty third line,
  // "a\nb" leaves "b" with an empty ending, and empty text gives no lines.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    std::string ending = end == std::string_view::npos ? "" : "\n";
    // "\r" counts as part of the ending only before "\n". A last line "a\r" keeps its "\r" in the
    // text, so Text() gives back the same bytes.
    if (!ending.empty() && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      ending = "\r\n";
      // Any CRLF line switches new lines to "\r\n", so additions match a file that uses CRLF.
      newline_ = ending;
    }
    lines_.push_back({std::string(line), std::move(ending)});
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
}

// Only the first section of a name is found. Its range runs to the next header of any name, or to
// the end, so comments and blank lines after its keys belong to it.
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

// This searches only the lines after the header inside the range and returns the first match, so a
// repeated key in the same section is shadowed.
std::optional<std::size_t> ProfileText::FindKey(const Range& range, std::string_view key) const {
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    const auto entry = KeyLine(lines_[i].text);
    if (entry && SameName(entry->first, Trim(key))) {
      return i;
    }
  }
  return std::nullopt;
}

// A missing section and a missing key both give nullopt. The raw value is cleaned here, as Index
// does, so both give the same string.
std::optional<std::string> ProfileText::Find(std::string_view section,
                                             std::string_view key) const {
  const auto range = FindSection(section);
  const auto line = range ? FindKey(*range, key) : std::nullopt;
  if (!line) {
    return std::nullopt;
  }
  return CleanValue(KeyLine(lines_[*line].text)->second);
}

// Names come as written (trimmed) in file order. A repeated section name appears once per header.
std::vector<std::string> ProfileText::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (const auto name = SectionHeader(line.text)) {
      names.emplace_back(*name);
    }
  }
  return names;
}

// Only the first section of that name is listed. Key names keep their spelling and repeats.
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

// The new line becomes index `at`, with the file's newline. Later lines shift down by one.
void ProfileText::AppendLine(std::size_t at, std::string text) {
  // The line before the new one may lack an ending (last line of the file).
  if (at > 0 && lines_[at - 1].ending.empty()) {
    // Without this, inserting after "a=1" at the end of a file with no final newline would produce
    // "a=1b=2".
    lines_[at - 1].ending = newline_;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), {std::move(text), newline_});
}

// The value is trimmed before it is stored. A new section and key keep the caller's spelling
// (trimmed) and go at the end of the text.
void ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string entry_value(Trim(value));
  const auto range = FindSection(section);
  if (!range) {
    AppendLine(lines_.size(), "[" + std::string(Trim(section)) + "]");
    AppendLine(lines_.size(), std::string(Trim(key)) + "=" + entry_value);
    return;
  }
  if (const auto line = FindKey(*range, key)) {
    // The existing key's spelling is kept. Only the text after "=" changes, and any blanks or
    // quotes in the old value are dropped.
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

// This removes only the first matching key line of the first matching section. A repeated key then
// becomes visible.
void ProfileText::DeleteKey(std::string_view section, std::string_view key) {
  const auto range = FindSection(section);
  if (const auto line = range ? FindKey(*range, key) : std::nullopt) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*line));
  }
}

// This removes the header and every line up to the next header, including comments and blank
// lines. A later section with the same name is kept.
void ProfileText::DeleteSection(std::string_view section) {
  if (const auto range = FindSection(section)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
  }
}

// A zero byte separates the folded names: ("Main ", "Key") gives "main" + '\0' + "key". Index
// builds its keys the same way.
std::string ProfileText::LookupKey(std::string_view section, std::string_view key) {
  return Folded(section) + '\0' + Folded(key);
}

// Lines before the first header are ignored, because section starts empty.
std::unordered_map<std::string, std::string> ProfileText::Index() const {
  std::unordered_map<std::string, std::string> index;
  std::unordered_map<std::string, bool> first_of_name;  // section name -> this is its first section
  std::optional<std::string> section;                   // the current section, if it counts
  for (const Line& line : lines_) {
    if (const auto name = SectionHeader(line.text)) {
      // Only the first header of each folded name counts. Keys under a later repeat are skipped,
      // as FindSection skips them.
      const auto [it, added] = first_of_name.emplace(Folded(*name), true);
      section = added ? std::optional<std::string>(it->first) : std::nullopt;
    } else if (const auto entry = section ? KeyLine(line.text) : std::nullopt) {
      // emplace keeps the first value of a repeated key, matching FindKey.
      index.emplace(*section + '\0' + Folded(entry->first), CleanValue(entry->second));
    }
  }
  return index;
}

// Sections and key lines are mapped once, changes to existing keys are applied in place, and
// additions are inserted last. No line index is therefore used after lines have shifted.
void ProfileText::SetMany(const std::vector<ProfileWrite>& writes) {
  struct Section {
    std::string name;                    // as written for a new section
    std::optional<Range> range;          // none: a new section
    std::unordered_map<std::string, std::size_t> keys;  // existing key lines
    std::vector<std::pair<std::string, std::string>> added;  // name as first written, value
    std::unordered_map<std::string, std::size_t> added_keys;
  };
  std::map<std::size_t, Section*> existing;  // by header line
  std::vector<Section*> created;
  std::unordered_map<std::string, std::unique_ptr<Section>> sections;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionHeader(lines_[i].text);
    // Only the first section of each name is edited, as Set edits only the one FindSection
    // returns.
    if (!name || sections.contains(Folded(*name))) {
      continue;
    }
    auto section = std::make_unique<Section>();
    // Because repeats are skipped, FindSection returns the section whose header is line i.
    section->range = FindSection(*name);
    for (std::size_t line = i + 1; line < section->range->end; ++line) {
      if (const auto entry = KeyLine(lines_[line].text)) {
        // emplace keeps the first line of a repeated key, as FindKey does.
        section->keys.emplace(Folded(entry->first), line);
      }
    }
    existing[i] = section.get();
    sections.emplace(Folded(*name), std::move(section));
  }
  for (const ProfileWrite& write : writes) {
    // operator[] leaves an empty pointer for an unknown name, which marks a section to create.
    // `created` keeps the order of first writes.
    auto& section = sections[Folded(write.section)];
    if (!section) {
      section = std::make_unique<Section>();
      section->name = std::string(Trim(write.section));
      created.push_back(section.get());
    }
    const std::string key = Folded(write.key);
    const std::string value(Trim(write.value));
    // Rewriting in place shifts no lines, so the recorded line numbers stay valid.
    if (const auto line = section->keys.find(key); line != section->keys.end()) {
      lines_[line->second].text = std::string(KeyLine(lines_[line->second].text)->first) + "=" + value;
    } else if (const auto at = section->added_keys.find(key); at != section->added_keys.end()) {
      section->added[at->second].second = value;
    } else {
      // The key is recorded with its position in `added`, so a later write of the same key finds
      // it.
      section->added_keys.emplace(key, section->added.size());
      section->added.emplace_back(std::string(Trim(write.key)), value);
    }
  }
  // From the last section up, so the line numbers above stay valid.
  for (auto it = existing.rbegin(); it != existing.rend(); ++it) {
    const Section& section = *it->second;
    std::size_t at = section.range->end;
    // Additions go after the last non-blank line of the section, as in Set.
    while (at > section.range->header + 1 && Trim(lines_[at - 1].text).empty()) {
      --at;
    }
    for (const auto& [name, value] : section.added) {
      // at++ keeps the added keys in the order they were written.
      AppendLine(at++, name + "=" + value);
    }
  }
  // New sections go at the end of the text in the order of their first write, each followed by its
  // keys.
  for (const Section* section : created) {
    AppendLine(lines_.size(), "[" + section->name + "]");
    for (const auto& [name, value] : section->added) {
      AppendLine(lines_.size(), name + "=" + value);
    }
  }
}

// Each line is written with its own ending. Text() of an unedited text therefore equals its input,
// which EditProfileFile uses to skip rewriting the file.
std::string ProfileText::Text() const {
  std::string text(byte_order_mark_ ? kByteOrderMark : std::string_view{});
  for (const Line& line : lines_) {
    text += line.text;
    text += line.ending;
  }
  return text;
}

}  // namespace win32
