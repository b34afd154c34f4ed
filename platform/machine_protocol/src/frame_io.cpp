// Sending and receiving frames on a stream socket.
#include <machine_protocol/frame_io.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace machine_protocol {
namespace {

using Clock = std::chrono::steady_clock;

// The body grows by what has arrived so far, at least by this: never to
// more than twice its bytes and one step.
constexpr size_t kBodyStep = 4 * 1024;

// Waits until `fd` has something to read (or its end) or `deadline` passes.
bool ReadableBy(int fd, Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) {
    return true;
  }
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    const int count = ::poll(&ready, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
    if (count >= 0 || errno != EINTR) {
      return count > 0;
    }
  }
}

bool ReceiveAll(int fd, void* buffer, size_t size, Clock::time_point deadline) {
  auto* at = static_cast<char*>(buffer);
  while (size > 0) {
    if (!ReadableBy(fd, deadline)) {
      return false;
    }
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

Clock::time_point After(Clock::time_point start, std::chrono::milliseconds limit) {
  return limit == std::chrono::milliseconds::max() ? Clock::time_point::max() : start + limit;
}

}  // namespace

bool SendAll(int fd, const std::string& bytes) {
  const char* at = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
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
                  bool* malformed, const ReceiveLimits& limits) {
  *malformed = false;
  unsigned char raw[kHeaderSize];
  if (!ReceiveAll(fd, raw, 1, limits.first_byte_by)) {
    return false;
  }
  const Clock::time_point deadline = After(Clock::now(), limits.whole_frame);
  if (!ReceiveAll(fd, raw + 1, sizeof raw - 1, deadline)) {
    return false;
  }
  *header = DecodeHeader(raw);
  if (!HeaderIsValid(*header, to_server)) {
    *malformed = true;
    return false;
  }
  if (body->capacity() > kBodyStep) {
    std::string().swap(*body);  // a large body of an earlier frame is not kept
  }
  body->clear();
  while (body->size() < header->length) {
    const size_t at = body->size();
    const size_t step = std::min<size_t>(header->length - at, std::max(at, kBodyStep));
    body->resize(at + step);
    if (!ReceiveAll(fd, body->data() + at, step, deadline)) {
      return false;
    }
  }
  return true;
}

}  // namespace machine_protocol
