// Test support: runs a test's helper program with pipes on its stdin and
// stdout, so a test can read its answers and end it gently or by SIGKILL.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // One line of the child's output without its newline; empty at its end.
  std::string ReadLine();
  // Closes the child's stdin (it ends) and returns its exit status.
  int Finish();
  void Kill();
  pid_t pid() const { return pid_; }

 private:
  int Reap();

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};
