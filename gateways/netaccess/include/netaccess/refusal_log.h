// The refusal lines of a TCP server, kept from flooding its log: another
// user who connects thousands of times must not rotate the owner's log
// away. In each window of kRefusalWindow the first kRefusalBurst refusals
// are written one by one; the rest are counted and summed up in one line
// (with the last of them) when the window has passed, at the next refusal
// or the next Flush.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace netaccess {

inline constexpr std::chrono::seconds kRefusalWindow{60};
inline constexpr int kRefusalBurst = 10;

class RefusalLog {
 public:
  using Log = std::function<void(const std::string&)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit RefusalLog(Log log, Clock clock = std::chrono::steady_clock::now);

  // A refusal's line, written or counted.
  void Refused(const std::string& line);
  // Writes the summary of a window that has passed; servers call it now and
  // then, so that the count of a flood that stopped still reaches the log.
  void Flush();

 private:
  void StartWindow();

  Log log_;
  Clock clock_;
  std::chrono::steady_clock::time_point window_start_{};
  bool started_ = false;
  int written_ = 0;
  long long unwritten_ = 0;
  std::string last_;
};

}  // namespace netaccess
