// How the port terminal turns bytes into what it shows and a typed line into
// the bytes it sends.
#pragma once

#include <cstddef>
#include <string>

namespace name_main {

enum class LineEnding { kNone, kCr, kLf, kCrLf };

// `line` with the bytes of `ending` after it.
std::string WithLineEnding(const std::string& line, LineEnding ending);

// Received bytes as text, chunk by chunk: printable ASCII, tabs and UTF-8
// characters (also split across chunks) as they are, CR, LF and CR LF each
// as one line break, every other byte as "<NN>" (its hex value), so nothing
// that arrived is hidden (the start of a character waits for its rest).
class CTextView {
 public:
  std::string Append(const std::string& bytes);

 private:
  bool m_afterCr = false;
  std::string m_pending;  // the bytes of a UTF-8 character so far
};

// Received bytes as hex pairs, 16 to a line, chunk by chunk.
class CHexView {
 public:
  std::string Append(const std::string& bytes);

 private:
  size_t m_column = 0;
};

}  // namespace name_main
