// DbgPrint: formats a trace line (printf conversions plus %ws and %wZ for
// UTF-16 text) and appends it to the trace sink while a test captures the
// trace. Otherwise, as with no debugger listening, the line goes nowhere:
// the machine server's drivers trace every request, for as long as it runs.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "substrate/rtl_calls.h"
#include "substrate/substrate_testing.h"
#include "text_convert.h"

namespace {

// DbgPrint checks an atomic capture flag first, so when tests are not capturing it returns without
// formatting. When capturing, Format walks the format string itself: literal text and %% are
// copied, %ws and %wZ are converted from UTF-16, and any other directive is gathered up to its
// conversion character and passed to FormatOne, which picks the argument type from the length
// modifier and formats it through snprintf into a fixed buffer. The finished line is appended
// under the sink mutex, and the test functions switch capture on or off, copy the lines or clear
// them.
struct TraceSink {
  std::atomic<bool> capturing{false};
  std::mutex mutex;
  std::vector<std::string> lines;
};

TraceSink& Sink() {
  // Never destroyed, so tracing during static destruction still finds it.
  static auto* sink = new TraceSink;
  return *sink;
}

// Formats one ordinary conversion `directive` (from '%' to its conversion
// character) with the next argument of `args`.
void FormatOne(std::string& out, const std::string& directive, va_list& args) {
  char buffer[512];
  const char conversion = directive.back();
  // ll is tested before l, so %lld is not read as long; z takes the long long path, e.g. %zu reads
  // an unsigned long long.
  const bool is_long_long = directive.find("ll") != std::string::npos;
  const bool is_long = !is_long_long && directive.find('l') != std::string::npos;
  const bool is_size = directive.find('z') != std::string::npos;
  int written = 0;
  if (std::strchr("di", conversion) != nullptr) {
    if (is_long_long || is_size) {
      written = std::snprintf(buffer, sizeof buffer, directive.c_str(), va_arg(args, long long));
    } else if (is_long) {
      written = std::snprintf(buffer, sizeof buffer, directive.c_str(), va_arg(args, long));
    } else {
      written = std::snprintf(buffer, sizeof buffer, directive.c_str(), va_arg(args, int));
    }
  } else if (std::strchr("uxXoc", conversion) != nullptr) {
    if (is_long_long || is_size) {
      written = std::snprintf(buffer, sizeof buffer, directive.c_str(),
                              va_arg(args, unsigned long long));
    } else if (is_long) {
      written = std::snprintf(buffer, sizeof buffer, directive.c_str(), va_arg(args, unsigned long));
    } else {
      written = std::snprintf(buffer, sizeof buffer, directive.c_str(), va_arg(args, unsigned));
    }
  } else if (conversion == 'p') {
    // Flags and width given with %p are dropped.
    written = std::snprintf(buffer, sizeof buffer, "%p", va_arg(args, void*));
  } else if (conversion == 's') {
    const char* text = va_arg(args, const char*);
    // Width and precision are ignored for %s; the text is appended whole, with null shown as
    // (null).
    out += text == nullptr ? "(null)" : text;
    return;
  } else if (std::strchr("fgeFGE", conversion) != nullptr) {
    written = std::snprintf(buffer, sizeof buffer, directive.c_str(), va_arg(args, double));
  } else {
    out += directive;
    return;
  }
  if (written > 0) {
    // snprintf returns the full length even when it truncated, so the copy is capped at the
    // buffer's 511 characters.
    out.append(buffer, std::min<size_t>(static_cast<size_t>(written), sizeof buffer - 1));
  }
}

std::string Format(const char* format, va_list& args) {
  std::string out;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    if (p[1] == 'w' && (p[2] == 's' || p[2] == 'Z')) {
      if (p[2] == 's') {
        const auto* text = va_arg(args, const char16_t*);
        out += text == nullptr ? "(null)" : substrate::ToUtf8(text);
      } else {
        out += substrate::ToUtf8(substrate::View(va_arg(args, PCUNICODE_STRING)));
      }
      p += 2;
      continue;
    }
    std::string directive = "%";
    const char* q = p + 1;
    // Flags, width, precision and length letters are collected until a conversion character; a
    // directive cut off by the end of the format is copied as text and formatting stops.
    while (*q != '\0' && std::strchr("diouxXcspfgeEGF", *q) == nullptr) {
      directive += *q++;
    }
    if (*q == '\0') {
      out += directive;
      break;
    }
    directive += *q;
    FormatOne(out, directive, args);
    // The loop's ++p then moves past the conversion character.
    p = q;
  }
  return out;
}

}  // namespace

extern "C" ULONG DbgPrint(const char* format, ...) {
  TraceSink& sink = Sink();
  // The flag only gates recording; the lines themselves are guarded by the mutex.
  if (!sink.capturing.load(std::memory_order_relaxed)) {
    return STATUS_SUCCESS;
  }
  va_list args;
  va_start(args, format);
  std::string line = Format(format, args);
  va_end(args);
  std::lock_guard lock(sink.mutex);
  sink.lines.push_back(std::move(line));
  return STATUS_SUCCESS;
}

namespace substrate_testing {

void CaptureTrace(bool on) { Sink().capturing.store(on); }

std::vector<std::string> TraceLines() {
  TraceSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  // Returns a copy, so the caller's list does not change as tracing continues.
  return sink.lines;
}

void ClearTrace() {
  TraceSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  sink.lines.clear();
}

}  // namespace substrate_testing
