// Sending and receiving frames on a stream socket.
#include "frame_io.h"

#include <sys/socket.h>

#include <cerrno>

namespace machine {
namespace {

// recv may return fewer bytes than asked, so it loops until the buffer is full. EINTR is retried,
// while end of stream (0) or any other error gives false, even partway through.
bool ReceiveAll(int fd, void* buffer, size_t size) {
  auto* at = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = ::recv(fd, at, size, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

bool SendAll(int fd, const std::string& bytes) {
  const char* at = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t sent = ::send(fd, at, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    at += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool ReceiveFrame(int fd, bool to_server, FrameHeader* header, std::string* body,
                  bool* malformed) {
  *malformed = false;
  unsigned char raw[kHeaderSize];
  if (!ReceiveAll(fd, raw, sizeof raw)) {
    return false;
  }
  *header = DecodeHeader(raw);
  // The header is checked before the body is sized, so a rejected length never allocates. A body
  // of length 0 reads nothing and succeeds.
  if (!HeaderIsValid(*header, to_server)) {
    *malformed = true;
    return false;
  }
  body->resize(header->length);
  return ReceiveAll(fd, body->data(), body->size());
}

}  // namespace machine
