// CControlIni over GetPrivateProfileStringA and WritePrivateProfileStringA.
#include "share/control_ini.h"

#include <win32/profile.h>
#include <win32/profile_batch.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <vector>

namespace name_share {

namespace {

// Buffer of the numeric reads, in characters with the terminating zero.
constexpr DWORD kNumberBuffer = 255;

// Matches the same characters as isspace in the C locale, without depending on the current locale.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Returns -1 for a character that is not a digit, and also for a digit not below the base. For
// example, 'a' in base 10 gives -1.
int DigitValue(char c, int base) {
  int digit = -1;
  if (c >= '0' && c <= '9') {
    digit = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    digit = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    digit = c - 'A' + 10;
  }
  return digit < base ? digit : -1;
}

// The number is accumulated as unsigned, so overflow wraps modulo 2^32 instead of being undefined.
// For example, "4294967297" gives 1, and "-1" gives 0xFFFFFFFF, which is read back as -1.
std::optional<INT> Parse(const std::string& text, int base) {
  std::size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // The 0x prefix is skipped only when a hex digit follows it. So "0x" or "0xg" parses as 0, taken
  // from the leading zero.
  if (base == 16 && at + 2 < text.size() && text[at] == '0' &&
      (text[at + 1] == 'x' || text[at + 1] == 'X') && DigitValue(text[at + 2], 16) >= 0) {
    at += 2;
  }
  // Returns nullopt when no digit follows the blanks and sign, as with "-" or "   ".
  if (at >= text.size() || DigitValue(text[at], base) < 0) {
    return std::nullopt;
  }
  UINT number = 0;
  for (; at < text.size() && DigitValue(text[at], base) >= 0; ++at) {
    number = number * static_cast<UINT>(base) + static_cast<UINT>(DigitValue(text[at], base));
  }
  return static_cast<INT>(negative ? 0u - number : number);
}

}  // namespace

std::optional<INT> ParseDecimal(const std::string& text) { return Parse(text, 10); }
std::optional<INT> ParseHex(const std::string& text) { return Parse(text, 16); }
INT AtoI(const std::string& text) { return ParseDecimal(text).value_or(0); }

BOOL CControlIni::SetPath(const std::string& path) {
  m_path = path;
  return TRUE;
}

// `value` is set to `def` first, so a missing key leaves the caller with `def`. A key whose text
// has no leading number, such as "abc", returns TRUE but still keeps `def`.
BOOL CControlIni::ReadInt(LPCSTR section, LPCSTR key, INT& value, BOOL hex, INT def) const {
  value = def;
  std::string text;
  if (!ReadString(section, key, text, kNumberBuffer)) {
    return FALSE;
  }
  if (const auto number = hex ? ParseHex(text) : ParseDecimal(text)) {
    value = *number;
  }
  return TRUE;
}

BOOL CControlIni::ReadString(LPCSTR section, LPCSTR key, std::string& text, DWORD size,
                             LPCSTR def) const {
  // The buffer keeps at least one element, so data() points to storage even when `size` is 0.
  std::vector<char> buffer(size > 0 ? size : 1, '\0');
  const DWORD read = GetPrivateProfileStringA(section, key, def != nullptr ? def : "",
                                              buffer.data(), size, m_path.c_str());
  // Exactly `read` characters are kept, without the terminating zero.
  text.assign(buffer.data(), read);
  return read > 0 ? TRUE : FALSE;
}

std::vector<std::string> CControlIni::ReadKeyNames(LPCSTR section) const {
  // A list that did not fit comes back cut, with size - 2 characters.
  for (DWORD size = 4096;; size *= 4) {
    std::vector<char> buffer(size, '\0');
    const DWORD read =
        GetPrivateProfileStringA(section, nullptr, "", buffer.data(), size, m_path.c_str());
    // The size grows from 2^12 by a factor of 4 up to 2^28. At 2^28 the check fails, so the list
    // is returned as it is, cut if it did not fit.
    if (read + 2 == size && size < (1u << 28)) {
      continue;
    }
    std::vector<std::string> names;
    // The buffer holds zero-terminated names one after another. The loop stops at the first empty
    // name or when it reaches `read`.
    for (DWORD at = 0; at < read && buffer[at] != '\0';) {
      names.emplace_back(buffer.data() + at);
      at += static_cast<DWORD>(names.back().size()) + 1;
    }
    return names;
  }
}

// For example, with prefix "Port", below 8 and the keys port3, PORT3, Port03, Port10 and Port, the
// result is {3}. port3 and PORT3 both give 3, and the set keeps it once. Port03 has a leading
// zero, 10 is not below 8, and Port has no digits.
std::vector<INT> CControlIni::ReadKeyNumbers(LPCSTR section, const std::string& prefix,
                                            INT below) const {
  std::set<INT> numbers;
  for (const std::string& name : ReadKeyNames(section)) {
    // std::min keeps substr from throwing when the name is shorter than the prefix.
    const std::string digits = name.substr(std::min(prefix.size(), name.size()));
    const bool samePrefix = name.size() > prefix.size() &&
                            std::equal(prefix.begin(), prefix.end(), name.begin(), [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                            });
    // "%d" writes no leading zero and no sign.
    if (!samePrefix || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0') ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // There are at most 10 digits, so the value fits a long long and stoll cannot throw. Because
    // `below` is an INT, any n below it also fits an INT.
    const long long n = std::stoll(digits);
    if (n < below) {
      numbers.insert(static_cast<INT>(n));
    }
  }
  return {numbers.begin(), numbers.end()};
}

BOOL CControlIni::WriteString(LPCSTR section, LPCSTR key, const std::string& text) {
  // Inside a batch the text is copied into the queue and nothing touches the file.
  if (m_pending) {
    m_pending->push_back({section, key, text});
    return TRUE;
  }
  return WritePrivateProfileStringA(section, key, text.c_str(), m_path.c_str()) ? TRUE : FALSE;
}

BOOL CControlIni::WriteInt(LPCSTR section, LPCSTR key, INT value, BOOL hex) {
  // 16 characters are enough: "%d" writes at most 11 ("-2147483648") and "%x" at most 8. In hex,
  // -1 is written as "ffffffff", which ParseHex wraps back to -1.
  char text[16];
  if (hex) {
    std::snprintf(text, sizeof text, "%x", static_cast<UINT>(value));
  } else {
    std::snprintf(text, sizeof text, "%d", value);
  }
  return WriteString(section, key, text);
}

// A second call replaces the queue, so any writes collected before it are dropped.
void CControlIni::BeginWrites() { m_pending.emplace(); }

// Without an open batch this does nothing and returns TRUE.
BOOL CControlIni::EndWrites() {
  if (!m_pending) {
    return TRUE;
  }
  std::vector<win32::ProfileWrite> writes;
  writes.reserve(m_pending->size());
  for (PendingWrite& write : *m_pending) {
    writes.push_back({std::move(write.section), std::move(write.key), std::move(write.value)});
  }
  // The batch is ended before the file is written, so even when the write fails the object is back
  // to writing straight through and the queued writes are gone.
  m_pending.reset();
  return win32::WritePrivateProfileBatch(m_path.c_str(), writes) ? TRUE : FALSE;
}

}  // namespace name_share
