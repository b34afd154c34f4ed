// Fixture of the shared-machine tests: the test process and the programs it
// runs are clients of one machine server for the test's machine state
// folder, which ends shortly after its last client.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <testing/child_process.h>
#include <testing/e2e_machine.h>

namespace shared {

class SharedMachine : public e2e::Machine {
 public:
  void SetUp() override;

  // The folder of the test's machine.
  static std::string Dir();
  // Process ids of the machine servers serving the folder.
  static std::vector<int> Servers();
  // Whether no server holds the folder's server lock any more, waiting
  // at most `seconds`.
  static bool ServerEnded(int seconds);
  // The helper program (tests/shared/machine_child.cpp) with a command.
  static ChildProcess Child(const std::vector<std::string>& args);
  // Whether the child says `answer` at the end of one of its next lines (the
  // bridge's own diagnostic lines come among them).
  static bool Says(ChildProcess& child, const std::string& answer);
  // Connects to the server as a raw client of the machine protocol; -1
  // when it cannot.
  static int RawClient();
  // A client's hello frame.
  static std::string Hello();
};

}  // namespace shared
