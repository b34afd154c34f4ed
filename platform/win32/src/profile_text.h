// The text of a profile (".ini") file, read and edited the way the private
// profile functions see it: "[section]" lines and "key=value" lines, names
// compared without regard to case, blanks around names and values ignored.
// Edits change only the lines they concern; every other line (comments,
// blank lines, lines of other sections) keeps its exact bytes. A UTF-8
// byte-order mark at the start is skipped when reading and kept in Text().
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "win32/profile_batch.h"

namespace win32 {

class ProfileText {
 public:
  explicit ProfileText(std::string_view text);

  // The value of the first matching key of the first matching section.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  std::vector<std::string> SectionNames() const;
  std::vector<std::string> KeyNames(std::string_view section) const;

  // Replaces the value of an existing key (keeping its name as written), or
  // adds the key after the last key line of its section, or adds the section
  // at the end of the text.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // The writes applied in order, with the same result as one Set each, in
  // one pass over the text.
  void SetMany(const std::vector<ProfileWrite>& writes);
  void DeleteKey(std::string_view section, std::string_view key);
  void DeleteSection(std::string_view section);

  std::string Text() const;

  // Every value Find would give, keyed by LookupKey(section, key).
  std::unordered_map<std::string, std::string> Index() const;
  static std::string LookupKey(std::string_view section, std::string_view key);

 private:
  struct Line {
    std::string text;    // without its line ending
    std::string ending;  // "\n", "\r\n" or "" for a last line without one
  };
  // Index range [header, end) of the first matching section, if any.
  struct Range {
    std::size_t header;
    std::size_t end;
  };
  std::optional<Range> FindSection(std::string_view section) const;
  std::optional<std::size_t> FindKey(const Range& range, std::string_view key) const;
  void AppendLine(std::size_t at, std::string text);

  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // UTF-8

  std::vector<Line> lines_;
  std::string newline_ = "\n";  // the ending the file already uses
  bool byte_order_mark_ = false;  // the text began with one: kept, never read as text
};

}  // namespace win32
