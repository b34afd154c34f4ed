// Test support: runs a piece of a test as another user, for the tests that
// prove a second user is refused. Only root can become another user; the
// tests skip with CanBecomeOtherUser's reason elsewhere.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace netaccess::test {

inline constexpr uid_t kOtherUid = 65534;  // nobody

inline bool CanBecomeOtherUser() { return ::geteuid() == 0; }
inline constexpr const char* kNeedsRoot =
    "a second user's connection needs a second uid: run as root (as CI does)";

// Runs `body` in a child process as kOtherUid; the child's pid. The child's
// exit status is body's result (2 when it could not change its user).
inline pid_t RunAsOtherUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(kOtherUid, kOtherUid, kOtherUid) != 0 ||
        ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0) {
      ::_exit(2);
    }
    ::_exit(body());
  }
  return child;
}

// The exit status of a child of RunAsOtherUser, -1 if it did not exit.
inline int ExitStatus(pid_t child) {
  int status = -1;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace netaccess::test
