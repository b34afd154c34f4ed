// The port terminal's text and hex views and line endings.
#include "main/port_terminal_text.h"

#include <cstdio>

namespace name_main {
namespace {

constexpr size_t kHexPerLine = 16;

std::string Hex(unsigned char byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

}  // namespace

std::string WithLineEnding(const std::string& line, LineEnding ending) {
  switch (ending) {
    case LineEnding::kCr: return line + "\r";
    case LineEnding::kLf: return line + "\n";
    case LineEnding::kCrLf: return line + "\r\n";
    case LineEnding::kNone: break;
  }
  return line;
}

std::string CTextView::Append(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const bool lfAfterCr = byte == '\n' && m_afterCr;
    m_afterCr = byte == '\r';
    if (lfAfterCr) continue;
    if (byte == '\r' || byte == '\n') {
      text += '\n';
    } else if (byte == '\t' || (byte >= 0x20 && byte < 0x7F)) {
      text += c;
    } else {
      text += "<" + Hex(byte) + ">";
    }
  }
  return text;
}

std::string CHexView::Append(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    if (m_column == kHexPerLine) {
      text += '\n';
      m_column = 0;
    }
    if (m_column > 0) text += ' ';
    text += Hex(static_cast<unsigned char>(c));
    ++m_column;
  }
  return text;
}

}  // namespace name_main
