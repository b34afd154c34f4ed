// Recording the trace to a candump log file: every entry, or those a filter
// takes, one line each, flushed as they come so that the file is complete
// up to the last batch even if the program ends.
#pragma once

#include <traffic/frame_filter.h>

#include <orbalink/frame_tap.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace name_traffic {

class Recorder {
 public:
  // Creates (or truncates) path; Ok() tells whether it could.
  explicit Recorder(const std::string& path, FrameFilter filter = {});

  bool Ok() const { return ok_; }
  // Writes the entries the filter takes; a write error makes Ok() false.
  void Add(const orbalink::tap::Entry* entries, std::size_t count);
  unsigned long long Written() const { return written_; }

 private:
  std::ofstream out_;
  FrameFilter filter_;
  bool ok_ = false;
  unsigned long long written_ = 0;
};

}  // namespace name_traffic
