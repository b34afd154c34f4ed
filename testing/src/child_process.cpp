// Test support: the child process runner.
#include <testing/child_process.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

ChildProcess::ChildProcess(const std::string& program_path, const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  // O_CLOEXEC keeps these pipe ends out of other executed programs. dup2 onto 0 and 1 clears the
  // flag, so the helper keeps its stdin and stdout. If a pipe cannot be made, pid_ stays -1 and no
  // child is started.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    return;
  }
  std::vector<char*> argv;
  std::string program = program_path;
  argv.push_back(program.data());
  // execv needs mutable char pointers. The copies keep the strings alive until the exec.
  std::vector<std::string> copies(args);
  for (auto& arg : copies) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    Kill();
  }
  if (from_child_ >= 0) {
    ::close(from_child_);
  }
}

std::string ChildProcess::ReadLine() {
  std::string line;
  char c;
  while (::read(from_child_, &c, 1) == 1 && c != '\n') {
    line += c;
  }
  return line;
}

// Closing stdin gives the helper end of input, which helpers such as the mutex holder wait for
// before exiting.
int ChildProcess::Finish() {
  if (to_child_ >= 0) {
    ::close(to_child_);
    to_child_ = -1;
  }
  return Reap();
}

void ChildProcess::Kill() {
  ::kill(pid_, SIGKILL);
  Reap();
}

int ChildProcess::Reap() {
  int status = -1;
  // An interrupted wait is retried. status stays -1 when there is no child to wait for or the wait
  // fails.
  while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // Reap also closes stdin, so a killed child leaves no pipe end open.
  if (to_child_ >= 0) {
    ::close(to_child_);
    to_child_ = -1;
  }
  return status;
}
