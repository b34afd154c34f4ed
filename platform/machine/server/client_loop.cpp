// The connection thread of one client.
#include "client_loop.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "frame_io.h"
#include "session.h"

namespace machine {
namespace {

// A client that stops reading must not stall the machine: a send that
// cannot go on for this long ends the client's connection.
constexpr int kSendTimeoutSeconds = 5;

// The socket, closed when the last user (the session's completions may
// outlive the connection thread) lets go.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }

  bool Send(const std::string& frame) {
    std::lock_guard lock(mutex_);
    if (broken_) {
      return false;
    }
    if (!SendAll(fd_, frame)) {
      broken_ = true;
      ::shutdown(fd_, SHUT_RDWR);  // ends the connection thread's receive
    }
    return !broken_;
  }

 private:
  const int fd_;
  std::mutex mutex_;
  bool broken_ = false;
};

}  // namespace

void ServeClient(int fd, const SubstrateCalls* calls, const MachineRegistryCalls* registry) {
  timeval timeout{kSendTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  auto connection = std::make_shared<Connection>(fd);
  auto session = std::make_shared<Session>(
      calls, registry, [connection](const std::string& frame) { return connection->Send(frame); });
  FrameHeader header;
  std::string body;
  bool malformed = false;
  while (ReceiveFrame(connection->fd(), true, &header, &body, &malformed) &&
         session->Handle(header, body)) {
  }
  ::shutdown(connection->fd(), SHUT_RDWR);
  session->Shutdown();
}

}  // namespace machine
