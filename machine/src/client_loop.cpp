// The connection thread of one client.
#include "client_loop.h"

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <system_error>

#include "client_writer.h"
#include <machine_protocol/frame_io.h>
#include "session.h"

namespace machine {
namespace {

// The socket and its writer; the socket is closed when the last user (the
// session's completions may outlive the connection thread) lets go.
class Connection {
 public:
  Connection(int fd, const ClientLimits& limits)
      : fd_(fd),
        writer_(fd, {limits.queue_wait_bytes, limits.queue_cap_bytes, limits.drain}) {}
  ~Connection() {
    writer_.Stop();
    ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }
  ClientWriter& writer() { return writer_; }

 private:
  const int fd_;
  ClientWriter writer_;
};

}  // namespace

void ServeClient(int fd, const SubstrateCalls* calls, const MachineRegistryCalls* registry,
                 const ClientLimits& limits) {
  std::shared_ptr<Connection> connection;
  try {
    connection = std::make_shared<Connection>(fd, limits);
  } catch (const std::system_error&) {  // no writer thread to be had: turned away
    ::close(fd);
    return;
  }
  auto session = std::make_shared<Session>(
      calls, registry, [connection](std::string frame, bool wait) {
        return wait ? connection->writer().Send(std::move(frame))
                    : connection->writer().Post(std::move(frame));
      });
  FrameHeader header;
  std::string body;
  bool malformed = false;
  ReceiveLimits receive;
  receive.first_byte_by = std::chrono::steady_clock::now() + limits.handshake;
  receive.whole_frame = limits.handshake;
  while (ReceiveFrame(connection->fd(), true, &header, &body, &malformed, receive) &&
         session->Handle(header, body)) {
    receive = ReceiveLimits{};
    receive.whole_frame = limits.frame;
  }
  // Stopping the writer first frees the client's relays that wait for room.
  connection->writer().Stop();
  session->Shutdown();
}

}  // namespace machine
