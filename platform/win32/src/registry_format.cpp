// Hive files: formatting and parsing.
#include "registry_format.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "win32/registry.h"

namespace win32 {

namespace {

// Converts a key tree to and from the line-based hive text, and supplies the path and value pieces
// that the journal records reuse. Formatting walks the tree depth first from FormatHive through
// FormatKey, writing an escaped bracketed path for each non-volatile key and then its lines from
// FormatValueLine. Parsing runs the other way: ParseHive splits lines, ParseKeyPathPrefix selects
// or creates the current key, and ParseValueLine reads name, '=' and data. Each escaper has a
// matching reader, so a written name or text parses back to the same bytes; in quoted text a tab
// becomes \x09.
std::string Escape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Key names hold no backslash (it separates them), so paths stay readable:
// only '%', ']' and bytes below 0x20 are written as %HH.
std::string EscapeKeyName(std::string_view name) {
  // Each escaped byte takes three characters: '%' becomes %25 and ']' becomes %5d; bytes from 0x80
  // up pass unchanged.
  std::string out;
  for (unsigned char c : name) {
    if (c == '%' || c == ']' || c < 0x20) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The path of a "[path]" line, up to its closing bracket.
std::optional<std::string> ParseKeyPath(std::string_view line) {
  // The first ']' ends the path, since the writer escapes every ']' inside a name.
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 0; i < close; ++i) {
    unsigned int byte = 0;
    // A '%' is decoded only when two characters follow inside the brackets and sscanf reads hex
    // from them; otherwise it stays literal. For A%5dB] the loop yields A]B.
    if (line[i] == '%' && i + 2 < close &&
        std::sscanf(std::string(line.substr(i + 1, 2)).c_str(), "%2x", &byte) == 1) {
      out += static_cast<char>(byte);
      i += 2;
    } else {
      out += line[i];
    }
  }
  return out;
}

// Reads an escaped text up to `stop` (its closing quote); advances `in`
// past it.
std::optional<std::string> Unescape(std::string_view& in, char stop) {
  std::string out;
  std::size_t i = 0;
  // The loop stops at the first unescaped `stop`; a backslash consumes the next character, so \"
  // never ends the text.
  for (; i < in.size() && in[i] != stop; ++i) {
    if (in[i] != '\\') {
      out += in[i];
    } else if (i + 1 < in.size() && in[i + 1] == 'x' && i + 3 < in.size()) {
      unsigned int byte = 0;
      std::sscanf(std::string(in.substr(i + 2, 2)).c_str(), "%2x", &byte);
      out += static_cast<char>(byte);
      i += 3;
    } else if (i + 1 < in.size()) {
      out += in[++i];
    }
  }
  // Running off the end means no closing quote, so the text is rejected; on success `in` is left
  // after the quote.
  if (i == in.size()) {
    return std::nullopt;
  }
  in.remove_prefix(i + 1);
  return out;
}

// Data a,b,0 qualifies as quoted text; a,0,b,0 or data without a final zero is written as hex(1):
// so every byte survives.
bool IsPlainText(const RegistryValue& value) {
  const auto& d = value.data;
  return value.type == REG_SZ && !d.empty() && d.back() == 0 &&
         std::memchr(d.data(), 0, d.size() - 1) == nullptr;
}

}  // namespace

void FormatValueName(std::string_view name, std::string& out) {
  // An empty name is written @, while a real name @ is quoted, so the two stay distinct.
  out += name.empty() ? "@" : "\"" + Escape(name) + "\"";
}

void FormatValueLine(const RegistryValue& value, std::string& out) {
  FormatValueName(value.name, out);
  out += '=';
  if (IsPlainText(value)) {
    // The terminating zero is left out here and appended again by ParseData.
    const auto* text = reinterpret_cast<const char*>(value.data.data());
    out += "\"" + Escape(std::string_view(text, value.data.size() - 1)) + "\"";
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    DWORD number;
    std::memcpy(&number, value.data.data(), 4);
    char hex[16];
    std::snprintf(hex, sizeof hex, "dword:%08x", number);
    out += hex;
  } else {
    // Anything else keeps its numeric type and raw bytes, as in hex(3):01,ff,00; empty data leaves
    // nothing after the colon, which ParseHexBytes reads back as no bytes.
    out += "hex(" + std::to_string(value.type) + "):";
    for (std::size_t i = 0; i < value.data.size(); ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : ",%02x", value.data[i]);
      out += hex;
    }
  }
}

namespace {

void FormatKey(const RegistryKey& key, const std::string& path, std::string& out) {
  for (const auto& [name, child] : key.sub_keys) {
    // Skipping a volatile key skips its whole subtree, since the recursion below is never reached.
    if (child->is_volatile) {
      continue;
    }
    const std::string child_path =
        path.empty() ? EscapeKeyName(child->name) : path + "\\" + EscapeKeyName(child->name);
    // The header is written even for a key with no values, so empty keys survive a round trip.
    out += "[" + child_path + "]\n";
    for (const RegistryValue& value : child->values) {
      FormatValueLine(value, out);
      out += '\n';
    }
    FormatKey(*child, child_path, out);
  }
}

std::optional<std::vector<BYTE>> ParseHexBytes(std::string_view text) {
  std::vector<BYTE> bytes;
  while (!text.empty()) {
    // Each byte needs two hex digits with an optional comma after them; a single leftover
    // character rejects the whole list.
    if (text.size() < 2) {
      return std::nullopt;
    }
    unsigned int byte = 0;
    if (std::sscanf(std::string(text.substr(0, 2)).c_str(), "%2x", &byte) != 1) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<BYTE>(byte));
    text.remove_prefix(text.size() >= 3 && text[2] == ',' ? 3 : 2);
  }
  return bytes;
}

// Parses the data after '=' into the value's type and bytes.
bool ParseData(std::string_view data, RegistryValue& value) {
  if (data.starts_with("\"")) {
    data.remove_prefix(1);
    const auto text = Unescape(data, '"');
    if (!text) {
      return false;
    }
    value.type = REG_SZ;
    value.data.assign(text->begin(), text->end());
    value.data.push_back(0);
    return true;
  }
  if (data.starts_with("dword:")) {
    unsigned int number = 0;
    if (std::sscanf(std::string(data.substr(6)).c_str(), "%8x", &number) != 1) {
      return false;
    }
    value.type = REG_DWORD;
    value.data.resize(4);
    const DWORD stored = number;
    std::memcpy(value.data.data(), &stored, 4);
    return true;
  }
  unsigned long type = 0;
  int consumed = 0;
  // sscanf returns 1 once the type is read even if the colon is missing, and %n is then never set,
  // so consumed stays 0. For hex(3):01,ff,00 consumed is 7.
  if (std::sscanf(std::string(data).c_str(), "hex(%lu):%n", &type, &consumed) != 1 ||
      consumed == 0) {
    return false;
  }
  auto bytes = ParseHexBytes(data.substr(static_cast<std::size_t>(consumed)));
  if (!bytes) {
    return false;
  }
  value.type = static_cast<DWORD>(type);
  value.data = std::move(*bytes);
  return true;
}

std::optional<std::string> ParseValueName(std::string_view& line) {
  // A bare @ yields the empty default name; otherwise the name must be quoted. Either way `line`
  // is advanced past it.
  if (line.starts_with("@")) {
    line.remove_prefix(1);
    return std::string();
  }
  if (!line.starts_with("\"")) {
    return std::nullopt;
  }
  line.remove_prefix(1);
  return Unescape(line, '"');
}

}  // namespace

std::optional<RegistryValue> ParseValueLine(std::string_view line) {
  RegistryValue value;
  auto name = ParseValueName(line);
  if (!name || !line.starts_with("=")) {
    return std::nullopt;
  }
  value.name = std::move(*name);
  line.remove_prefix(1);
  if (!ParseData(line, value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> ParseValueNameOnly(std::string_view text) {
  auto name = ParseValueName(text);
  // The name counts only if nothing follows it, as a delete-value record requires.
  return name && text.empty() ? name : std::nullopt;
}

std::string FormatKeyPath(const RegistryPath& path) {
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    out += i == 0 ? EscapeKeyName(path[i]) : "\\" + EscapeKeyName(path[i]);
  }
  return out + "]";
}

std::optional<RegistryPath> ParseKeyPathPrefix(std::string_view& text) {
  if (!text.starts_with("[")) {
    return std::nullopt;
  }
  auto path = ParseKeyPath(text.substr(1));
  if (!path) {
    return std::nullopt;
  }
  // This finds the same ']' that ParseKeyPath stopped at, since only the opening '[' precedes its
  // text.
  text.remove_prefix(text.find(']') + 1);
  return SplitRegistryPath(*path);
}

std::string FormatHive(const RegistryKey& root, unsigned long long generation) {
  std::string out(kHiveHeader);
  out += "\n; journal " + std::to_string(generation) + "\n";
  FormatKey(root, "", out);
  return out;
}

unsigned long long HiveGeneration(std::string_view text) {
  constexpr std::string_view kMark = "\n; journal ";
  unsigned long long generation = 0;
  // The generation counts only when the journal line directly follows the header; up to 24
  // characters are read as decimal, and anything unreadable leaves 0.
  if (text.starts_with(kHiveHeader) && text.substr(kHiveHeader.size()).starts_with(kMark)) {
    std::sscanf(std::string(text.substr(kHiveHeader.size() + kMark.size(), 24)).c_str(), "%llu",
                &generation);
  }
  return generation;
}

RegistryKey ParseHive(std::string_view text, std::size_t* unreadable_lines) {
  RegistryKey root;
  RegistryKey* current = nullptr;
  std::size_t unreadable = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // A trailing '\r' is dropped so text with CRLF line ends parses the same.
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (line.empty() || line.starts_with(";")) {
      continue;
    }
    if (line.starts_with("[")) {
      auto path = ParseKeyPathPrefix(line);
      // Reset first, so after a bad or root path no key is selected; that line and each value line
      // up to the next good section count as unreadable.
      current = nullptr;
      if (path && !path->empty()) {
        current = &root;
        bool created = false;
        for (const std::string& part : *path) {
          // Keys along the path are created non-volatile as needed, so a section need not follow
          // its parent's.
          current = &current->SubKey(part, false, &created);
        }
      }
      unreadable += current == nullptr ? 1 : 0;
      continue;
    }
    auto value = current != nullptr ? ParseValueLine(line) : std::nullopt;
    if (!value) {
      ++unreadable;
    } else if (current->FindValue(value->name) == nullptr) {
      current->values.push_back(std::move(*value));
    }
  }
  if (unreadable_lines != nullptr) {
    *unreadable_lines = unreadable;
  }
  return root;
}

}  // namespace win32
