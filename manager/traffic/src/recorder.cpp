// Recording the trace to a candump log (see recorder.h).
#include <traffic/recorder.h>

#include <traffic/candump_line.h>

#include <utility>

namespace name_traffic {

Recorder::Recorder(const std::string& path, FrameFilter filter)
    : out_(path, std::ios::binary | std::ios::trunc), filter_(std::move(filter)) {
  // If the file fails to open, every later Add returns at once.
  ok_ = out_.is_open();
}

void Recorder::Add(const orbalink::tap::Entry* entries, std::size_t count) {
  if (!ok_) return;
  // Matching lines are gathered so each batch costs one write and one flush.
  std::string lines;
  unsigned long long taken = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!filter_.Matches(entries[i])) continue;
    lines += FormatCandumpLine(entries[i]);
    lines += '\n';
    ++taken;
  }
  if (taken == 0) return;
  out_.write(lines.data(), static_cast<std::streamsize>(lines.size()));
  out_.flush();
  // After a write error ok_ stays false and later batches are dropped; written_ counts only frames
  // of good writes.
  ok_ = out_.good();
  if (ok_) written_ += taken;
}

}  // namespace name_traffic
