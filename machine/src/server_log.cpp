// The server's log: standard error, and lvmachine.log when no terminal
// shows standard error.
#include "server_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace machine {
namespace {

struct LogFile {
  std::mutex mutex;
  std::filesystem::path path;
  std::FILE* file = nullptr;
  size_t size = 0;
};

LogFile& Log() {
  static LogFile* log = new LogFile;  // outlives every thread that logs
  return *log;
}

// Opens the log for appending; never through a symbolic link planted in its
// place (the open fails and the lines go to standard error only).
void Reopen(LogFile& log) {
  const int fd = ::open(log.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  log.file = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
  if (fd >= 0 && log.file == nullptr) {
    ::close(fd);
  }
  std::error_code error;
  const auto size = std::filesystem::file_size(log.path, error);
  log.size = error ? 0 : static_cast<size_t>(size);
}

// Moves a full file aside to lvmachine.log.1 and starts a new one.
void Rotate(LogFile& log) {
  std::fclose(log.file);
  std::filesystem::path older = log.path;
  older += ".1";
  std::error_code ignored;
  std::filesystem::rename(log.path, older, ignored);
  Reopen(log);
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

void OpenServerLog(const std::filesystem::path& dir) {
  if (isatty(STDERR_FILENO)) {
    return;
  }
  LogFile& log = Log();
  std::lock_guard lock(log.mutex);
  log.path = dir / kServerLogName;
  Reopen(log);
}

void LogLine(const std::string& line) {
  const std::string text = "lvmachine: " + line + "\n";
  std::fputs(text.c_str(), stderr);
  LogFile& log = Log();
  std::lock_guard lock(log.mutex);
  if (log.file == nullptr) {
    return;
  }
  const std::string entry = Now() + " " + text;
  if (log.size > 0 && log.size + entry.size() > kLogLimit) {
    Rotate(log);
    if (log.file == nullptr) {
      return;
    }
  }
  std::fputs(entry.c_str(), log.file);
  std::fflush(log.file);
  log.size += entry.size();
}

}  // namespace machine
