// Reading candump log files (see candump_file.h).
#include <traffic/candump_file.h>

#include <fstream>

namespace name_traffic {

// Reads until getline fails; every line is either passed over as blank, added as a frame in input
// order, or counted in skipped.
CandumpLog ReadCandumpLog(std::istream& in) {
  CandumpLog log;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines, including a lone "\r" left by CRLF files, are neither frames nor counted as
    // skipped.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (auto frame = ParseCandumpLine(line)) {
      log.frames.push_back(std::move(*frame));
    } else {
      ++log.skipped;
    }
  }
  return log;
}

bool ReadCandumpFile(const std::string& path, CandumpLog& log) {
  std::ifstream in(path, std::ios::binary);
  // When the file cannot be opened, log is left untouched; otherwise it is replaced whole.
  if (!in) return false;
  log = ReadCandumpLog(in);
  return true;
}

}  // namespace name_traffic
