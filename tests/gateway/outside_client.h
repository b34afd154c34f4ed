// Test support: a program we did not write (pyserial, socat, picocom) run
// in a child process with its standard input from a string and its output
// (stdout and stderr together) collected.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

class OutsideClient {
 public:
  OutsideClient(const std::vector<std::string>& argv, const std::string& input = "");
  ~OutsideClient();  // kills it if it still runs
  OutsideClient(const OutsideClient&) = delete;
  OutsideClient& operator=(const OutsideClient&) = delete;

  // Waits up to `seconds` for output containing `text`.
  bool WaitForOutput(const std::string& text, int seconds);
  // Waits up to `seconds` for the end; the exit code, or -1 when it had to
  // be killed or died of a signal.
  int Wait(int seconds);
  void Kill();
  const std::string& Output() const { return output_; }

 private:
  // Collects output for at most `milliseconds`; false at its end of file.
  bool Collect(int milliseconds);

  pid_t pid_ = -1;
  int from_child_ = -1;
  std::string output_;
};

// The Debian Python with pyserial, and the test's pyserial program.
std::vector<std::string> PySerial(const std::vector<std::string>& args);

}  // namespace e2e
