// Test support: spawning and watching outside programs.
#include "outside_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

// Passed to posix_spawn so the child gets this process's environment, including the variables
// test_main sets before forking.
extern char** environ;

namespace e2e {

OutsideClient::OutsideClient(const std::vector<std::string>& argv, const std::string& input) {
  int in[2];
  int out[2];
  // If a pipe can't be made, pid_ and from_child_ stay -1, so Collect only sleeps and Wait returns
  // -1.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin reads the in pipe, and its stdout and stderr both write to out, so Output
  // interleaves them.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // posix_spawn takes non-const char*, so args points into these copies, which must live until the
  // call returns.
  std::vector<std::string> copies(argv);
  std::vector<char*> args;
  for (std::string& arg : copies) {
    args.push_back(arg.data());
  }
  args.push_back(nullptr);
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's pipe ends so that a read sees end of file once the child and its
  // copies are gone.
  close(in[0]);
  close(out[1]);
  [[maybe_unused]] const ssize_t written = write(in[1], input.data(), input.size());
  // Closing stdin after writing all of the input lets the child see the end of its input.
  close(in[1]);
  from_child_ = out[0];
}

OutsideClient::~OutsideClient() {
  Kill();
  if (from_child_ >= 0) {
    close(from_child_);
  }
}

bool OutsideClient::Collect(int milliseconds) {
  if (from_child_ < 0) {
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
    return false;
  }
  pollfd fd{from_child_, POLLIN, 0};
  // A timeout or a poll error counts as still open: true with nothing read.
  if (poll(&fd, 1, milliseconds) <= 0) {
    return true;
  }
  char buffer[4096];
  const ssize_t got = read(from_child_, buffer, sizeof buffer);
  if (got <= 0) {
    close(from_child_);
    from_child_ = -1;
    return false;
  }
  output_.append(buffer, static_cast<size_t>(got));
  return true;
}

bool OutsideClient::WaitForOutput(const std::string& text, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (output_.find(text) == std::string::npos) {
    // When Collect returns false the output has ended, so the text is checked one last time.
    if (std::chrono::steady_clock::now() >= end || !Collect(50)) {
      return output_.find(text) != std::string::npos;
    }
  }
  return true;
}

int OutsideClient::Wait(int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (pid_ > 0) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // Drains what the child wrote just before it ended; the closed pipe polls ready and the read
      // of 0 ends the loop.
      while (Collect(0)) {
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() >= end) {
      Kill();
      return -1;
    }
    // Reading while waiting keeps the pipe from filling and blocking the child's writes.
    Collect(20);
  }
  return -1;
}

void OutsideClient::Kill() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    // The blocking wait reaps the killed child, retrying after a signal.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

std::vector<std::string> PySerial(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/python3", GATEWAY_TEST_DIR "/pyserial_client.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace e2e
