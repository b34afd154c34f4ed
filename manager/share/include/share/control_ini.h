// CControlIni: one ".ini" file read and written key by key through the
// platform's private-profile calls.
#pragma once

#include <win32/types.h>

#include <optional>
#include <string>
#include <vector>

namespace name_share {

class CControlIni {
 public:
  CControlIni() = default;
  virtual ~CControlIni() = default;

  // The file every later call uses; returns 1.
  BOOL SetPath(const std::string& path);
  const std::string& GetPath() const { return m_path; }

  // `value` = `def`; then reads the key (at most 254 characters) and, when
  // the text begins with a number ("%x" with `hex`, else "%d"), stores it.
  // 0 when the key is missing or empty, else 1.
  BOOL ReadInt(LPCSTR section, LPCSTR key, INT& value, BOOL hex, INT def) const;
  // The key's value (or `def`, none: empty) cut to size - 1 characters;
  // 1 when at least one character was read.
  BOOL ReadString(LPCSTR section, LPCSTR key, std::string& text, DWORD size,
                  LPCSTR def = nullptr) const;

  // The names of the section's keys, in file order.
  std::vector<std::string> ReadKeyNames(LPCSTR section) const;
  // The numbers n, 0 <= n < `below`, ascending, for which the section has
  // the key `prefix` followed by n in decimal ("%d"), so that a list of
  // numbered keys is read without trying every number up to its count.
  std::vector<INT> ReadKeyNumbers(LPCSTR section, const std::string& prefix, INT below) const;

  // 1 when written. Between BeginWrites and EndWrites the writes are only
  // collected and return 1; EndWrites applies them all to the file in one
  // atomic replacement, so the file holds either all of them or none.
  BOOL WriteString(LPCSTR section, LPCSTR key, const std::string& text);
  BOOL WriteInt(LPCSTR section, LPCSTR key, INT value, BOOL hex);
  void BeginWrites();
  BOOL EndWrites();

 private:
  struct PendingWrite {
    std::string section;
    std::string key;
    std::string value;
  };

  std::string m_path;
  std::optional<std::vector<PendingWrite>> m_pending;  // set between BeginWrites and EndWrites
};

// Parsers shared with the other readers of numbers in texts: leading
// blanks skipped, an optional sign, then digits (decimal; hexadecimal with
// an optional 0x prefix), wrapping to 32 bits. None when no digit follows.
std::optional<INT> ParseDecimal(const std::string& text);
std::optional<INT> ParseHex(const std::string& text);
// The C library's integer conversion: the number at the start, else 0.
INT AtoI(const std::string& text);

}  // namespace name_share
