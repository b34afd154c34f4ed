// Refusal lines, a few at a time.
#include "netaccess/refusal_log.h"

namespace netaccess {

RefusalLog::RefusalLog(Log log, Clock clock) : log_(std::move(log)), clock_(std::move(clock)) {}

void RefusalLog::Refused(const std::string& line) {
  // Flushing first means a refusal after the window has passed writes the old summary and then
  // starts a fresh window of its own.
  Flush();
  if (!started_) {
    StartWindow();
  }
  // With a burst of 10, refusals 1 to 10 of a window are written, and from the 11th on they are
  // only counted, the latest kept for the summary.
  if (written_ < kRefusalBurst) {
    ++written_;
    log_(line);
    return;
  }
  ++unwritten_;
  last_ = line;
}

void RefusalLog::Flush() {
  // Nothing happens before the first refusal or while the window, measured from its first refusal,
  // is still open.
  if (!started_ || clock_() - window_start_ < kRefusalWindow) {
    return;
  }
  if (unwritten_ > 0) {
    log_(std::to_string(unwritten_) + " more refusals in " +
         std::to_string(kRefusalWindow.count()) + " s not logged one by one (the last: " +
         last_ + ")");
  }
  // A window with nothing counted ends silently; the next window starts only at the next refusal.
  started_ = false;
}

void RefusalLog::StartWindow() {
  started_ = true;
  window_start_ = clock_();
  written_ = 0;
  unwritten_ = 0;
  last_.clear();
}

}  // namespace netaccess
