// Reading a candump log file: its frames in file order. Empty lines are
// passed over; lines that are not classic CAN frames are counted as skipped.
#pragma once

#include <traffic/candump_line.h>

#include <istream>
#include <string>
#include <vector>

namespace name_traffic {

struct CandumpLog {
  std::vector<CandumpFrame> frames;
  unsigned long long skipped = 0;  // lines that were not frames
};

CandumpLog ReadCandumpLog(std::istream& in);
// False when the file cannot be read (log stays empty).
bool ReadCandumpFile(const std::string& path, CandumpLog& log);

}  // namespace name_traffic
