// The port terminal's text and hex views and line endings.
#include "main/port_terminal_text.h"

#include <cstdio>

#include <share/text_encoding.h>

namespace name_main {
namespace {

constexpr size_t kHexPerLine = 16;

// Two upper-case hex digits; the buffer of 3 holds both digits and the terminating null, so 0x0A
// gives "0A".
std::string Hex(unsigned char byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

// The length of the UTF-8 character `lead` begins; 0 for a byte that
// begins none.
size_t Utf8Length(unsigned char lead) {
  // These are the UTF-8 lead-byte ranges for 2-, 3- and 4-byte characters, so a lone continuation
  // byte or 0xC0, 0xC1 and 0xF5 upward get 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// Each byte becomes "<XX>"; for example, bytes 0x01 0x80 give "<01><80>".
std::string Escaped(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) text += "<" + Hex(static_cast<unsigned char>(c)) + ">";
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

// Keeps state across calls: m_pending holds an unfinished UTF-8 sequence and m_afterCr notes a
// trailing CR. A character or a CR LF pair split between two arrivals is therefore shown as if it
// came at once.
std::string CTextView::Append(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!m_pending.empty()) {
      if (IsContinuation(byte)) {
        m_pending += c;
        if (m_pending.size() == Utf8Length(static_cast<unsigned char>(m_pending[0]))) {
          // A complete sequence that IsUtf8 rejects is shown byte by byte as escapes.
          text += name_share::IsUtf8(m_pending) ? m_pending : Escaped(m_pending);
          m_pending.clear();
        }
        continue;
      }
      // A byte that is not a continuation cuts the sequence short. The pending bytes are escaped,
      // and this byte is then handled as a fresh one.
      text += Escaped(m_pending);
      m_pending.clear();
    }
    // CR, LF and CR LF each give one newline. The LF of a pair is dropped because its CR already
    // gave the newline.
    const bool lfAfterCr = byte == '\n' && m_afterCr;
    m_afterCr = byte == '\r';
    if (lfAfterCr) continue;
    if (byte == '\r' || byte == '\n') {
      text += '\n';
    } else if (byte == '\t' || (byte >= 0x20 && byte < 0x7F)) {
      text += c;
    } else if (Utf8Length(byte) > 0) {
      m_pending = c;
    } else {
      text += Escaped(std::string(1, c));
    }
  }
  return text;
}

// m_column counts the bytes on the current line. The newline is written before the 17th byte, so a
// chunk ending on exactly 16 leaves no trailing newline; 20 bytes give 16 pairs, a newline, then 4
// pairs.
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
