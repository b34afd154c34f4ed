// Accepting the clients of a TCP server when the process may run out of
// file descriptors. One descriptor is kept in reserve: when accept fails for
// want of descriptors, the reserve is given up to accept the waiting client
// and close it at once, so the accepting loop neither spins on the error nor
// leaves the client hanging; when even that fails, accepting pauses briefly.
// The reserve also lends its descriptor to the look-ups a new client needs
// (the owner check reads Linux's socket tables), so that the owner's own
// client is not refused for want of one descriptor.
#pragma once

#include <chrono>
#include <utility>

namespace netaccess {

class AcceptReserve {
 public:
  // How long accepting pauses when no descriptor can be had at all.
  static constexpr std::chrono::milliseconds kPause{100};

  AcceptReserve();
  ~AcceptReserve();
  AcceptReserve(const AcceptReserve&) = delete;
  AcceptReserve& operator=(const AcceptReserve&) = delete;

  // accept4(listen_fd, nullptr, nullptr, flags); -1 when none was accepted,
  // with `shed` set when the process was out of descriptors (the waiting
  // client was turned away, or accepting paused).
  int Accept(int listen_fd, int flags, bool& shed);

  // Runs `look` with the reserve's descriptor free for it; its result.
  template <class Look>
  auto Lend(Look&& look) {
    Release();
    auto result = std::forward<Look>(look)();
    Restore();
    return result;
  }

 private:
  void Release();
  void Restore();

  int reserve_ = -1;
};

}  // namespace netaccess
