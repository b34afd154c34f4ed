// Hive files: formatting and parsing.
#include "registry_format.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "win32/registry.h"

namespace win32 {

namespace {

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
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 0; i < close; ++i) {
    unsigned int byte = 0;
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
  if (i == in.size()) {
    return std::nullopt;
  }
  in.remove_prefix(i + 1);
  return out;
}

bool IsPlainText(const RegistryValue& value) {
  const auto& d = value.data;
  return value.type == REG_SZ && !d.empty() && d.back() == 0 &&
         std::memchr(d.data(), 0, d.size() - 1) == nullptr;
}

void FormatValue(const RegistryValue& value, std::string& out) {
  out += value.name.empty() ? "@" : "\"" + Escape(value.name) + "\"";
  out += '=';
  if (IsPlainText(value)) {
    const auto* text = reinterpret_cast<const char*>(value.data.data());
    out += "\"" + Escape(std::string_view(text, value.data.size() - 1)) + "\"";
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    DWORD number;
    std::memcpy(&number, value.data.data(), 4);
    char hex[16];
    std::snprintf(hex, sizeof hex, "dword:%08x", number);
    out += hex;
  } else {
    out += "hex(" + std::to_string(value.type) + "):";
    for (std::size_t i = 0; i < value.data.size(); ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : ",%02x", value.data[i]);
      out += hex;
    }
  }
  out += '\n';
}

void FormatKey(const RegistryKey& key, const std::string& path, std::string& out) {
  for (const auto& [name, child] : key.sub_keys) {
    if (child->is_volatile) {
      continue;
    }
    const std::string child_path =
        path.empty() ? EscapeKeyName(child->name) : path + "\\" + EscapeKeyName(child->name);
    out += "[" + child_path + "]\n";
    for (const RegistryValue& value : child->values) {
      FormatValue(value, out);
    }
    FormatKey(*child, child_path, out);
  }
}

std::optional<std::vector<BYTE>> ParseHexBytes(std::string_view text) {
  std::vector<BYTE> bytes;
  while (!text.empty()) {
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

void ParseValueLine(std::string_view line, RegistryKey& key) {
  RegistryValue value;
  if (line.starts_with("@=")) {
    line.remove_prefix(2);
  } else if (line.starts_with("\"")) {
    line.remove_prefix(1);
    auto name = Unescape(line, '"');
    if (!name || !line.starts_with("=")) {
      return;
    }
    value.name = std::move(*name);
    line.remove_prefix(1);
  } else {
    return;
  }
  if (!ParseData(line, value) || key.FindValue(value.name) != nullptr) {
    return;
  }
  key.values.push_back(std::move(value));
}

}  // namespace

std::string FormatHive(const RegistryKey& root) {
  std::string out = "; lorvik registry hive\n";
  FormatKey(root, "", out);
  return out;
}

RegistryKey ParseHive(std::string_view text) {
  RegistryKey root;
  RegistryKey* current = nullptr;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.starts_with("[")) {
      const auto path = ParseKeyPath(line.substr(1));
      current = nullptr;
      if (path) {
        current = &root;
        bool created = false;
        for (const std::string& part : SplitRegistryPath(*path)) {
          current = &current->SubKey(part, false, &created);
        }
      }
    } else if (current != nullptr && current != &root) {
      ParseValueLine(line, *current);
    }
  }
  return root;
}

}  // namespace win32
