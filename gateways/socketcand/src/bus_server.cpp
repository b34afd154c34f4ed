// The bus server's listening socket and its clients (see socketcand/bus_server.h).
#include <socketcand/bus_server.h>

#include "client_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace socketcand {
namespace {

// Bytes the kernel holds for a client that reads slowly (about a second of
// a full 1 Mbit/s bus); beyond that its node's queue drops its oldest frames.
constexpr int kSendBufferBytes = 128 * 1024;

// Turns Nagle off so each short frame line leaves at once, and keeps the connection alive. It caps
// the kernel's send buffer, so a client that falls behind fills it quickly and its frames then
// pile up in its node's queue.
void TuneClientSocket(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  netaccess::KeepAlive(fd);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
}

}  // namespace

// The refusal log's lambda reads hooks_ at call time, and hooks_.clock is used here. Both work
// because hooks_ is declared, and so initialized, before refusals_. A missing log hook drops the
// lines.
BusServer::BusServer(ServerSettings settings, Hooks hooks)
    : settings_(std::move(settings)),
      hooks_(std::move(hooks)),
      refusals_(
          [this](const std::string& line) {
            if (hooks_.log) {
              hooks_.log(line);
            }
          },
          hooks_.clock) {}

// Stop() is idempotent, so a server that was already stopped, or never started, is safe to
// destroy.
BusServer::~BusServer() { Stop(); }

// Port 0 binds a free port, which getsockname then reads back into Port(). SO_REUSEADDR lets a
// restarted server bind while earlier connections linger. On failure the error names address and
// port with errno's text, and Stop() closes the socket. No thread has been started yet, so Stop()
// only closes descriptors.
bool BusServer::Start(std::string& error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(settings_.port);
  if (inet_pton(AF_INET, settings_.address.c_str(), &address.sin_addr) != 1) {
    error = "not an IPv4 address: " + settings_.address;
    return false;
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = settings_.address + ":" + std::to_string(settings_.port) + ": " + std::strerror(errno);
    Stop();
    return false;
  }
  port_ = ntohs(address.sin_port);
  // Created only after listening succeeds; the accept loop polls it beside the listening socket to
  // learn that it must stop.
  wakeFd_ = eventfd(0, EFD_CLOEXEC);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// Writing 1 to the eventfd wakes the accept loop's poll, which then exits. The thread is joined
// before the sessions are reaped and the descriptors closed, so the loop never uses a closed
// descriptor. A second call finds no joinable thread and both descriptors at -1.
void BusServer::Stop() {
  if (acceptThread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    acceptThread_.join();
  }
  Reap(true);
  for (int* fd : {&listenFd_, &wakeFd_}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
}

std::string BusServer::Describe() const {
  std::string text = "socketcand server on " + settings_.address + ":" + std::to_string(port_) +
                     ", buses";
  for (const ServedBus& bus : settings_.buses) {
    text += " " + bus.name + " (" + std::to_string(bus.devIndex) + ":" +
            std::to_string(bus.canIndex) + ")";
  }
  return text;
}

// Sessions that have ended but are not yet reaped are not counted.
std::size_t BusServer::ActiveClients() {
  std::lock_guard guard(lock_);
  std::size_t active = 0;
  for (const auto& session : sessions_) {
    active += session->Ended() ? 0 : 1;
  }
  return active;
}

// The one-second poll timeout lets ended sessions be reaped and refusal lines be flushed even when
// nobody connects. A readable wake eventfd ends the loop before anything else is done.
void BusServer::AcceptLoop() {
  for (;;) {
    pollfd watch[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(watch, 2, 1000) < 0 && errno != EINTR) {
      break;
    }
    if (watch[1].revents != 0) {
      break;
    }
    Reap(false);
    refusals_.Flush();
    if ((watch[0].revents & POLLIN) == 0) {
      continue;
    }
    bool shed = false;
    // A negative descriptor with shed set counts as a refusal. Without shed it is only a failed
    // accept, and the loop waits for the next poll.
    const int fd = reserve_.Accept(listenFd_, SOCK_CLOEXEC, shed);
    if (fd < 0) {
      if (shed) {
        refusals_.Refused("socketcand: out of file descriptors: a client was turned away");
        ++counters_.refused;
      }
      continue;
    }
    if (const netaccess::Admission admission =
            reserve_.Lend([&] { return netaccess::AdmitClient(fd, settings_.allowed); });
        !admission.admitted) {
      refusals_.Refused("socketcand client " + admission.peer + " refused: " + admission.reason);
      ++counters_.refused;
      ::close(fd);
      continue;
    }
    // lock_ is held from the place check until the session is added, so ActiveClients and Reap see
    // the new session only once it is complete. A client refused for want of a place is counted
    // but not logged.
    std::lock_guard guard(lock_);
    if (!MakePlace()) {
      ++counters_.refused;
      ::close(fd);
      continue;
    }
    ++counters_.connections;
    TuneClientSocket(fd);
    sessions_.push_back(std::make_unique<ClientSession>(fd, settings_, counters_, hooks_.clock));
    sessions_.back()->Start();
  }
}

// Counts live sessions and picks the one heard from longest ago. Example: with 32 live clients and
// idleSeconds 60, an idlest client last heard 75 s ago is stopped and its place given, while one
// heard 30 s ago means a refusal. idlest is non-null whenever active reaches kMaxClients.
bool BusServer::MakePlace() {
  std::size_t active = 0;
  ClientSession* idlest = nullptr;
  for (const auto& session : sessions_) {
    if (session->Ended()) {
      continue;
    }
    ++active;
    if (idlest == nullptr || session->LastHeard() < idlest->LastHeard()) {
      idlest = session.get();
    }
  }
  if (active < kMaxClients) {
    return true;
  }
  if (settings_.idleSeconds == 0 ||
      hooks_.clock() - idlest->LastHeard() < std::chrono::seconds(settings_.idleSeconds)) {
    return false;
  }
  // It ends now and is reaped (its threads joined) with the others.
  idlest->Stop();
  ++counters_.idleEnded;
  return true;
}

// With all set, every session is taken, as Stop needs. Otherwise only ended ones are taken,
// including those stopped by MakePlace.
void BusServer::Reap(bool all) {
  std::list<std::unique_ptr<ClientSession>> done;
  {
    std::lock_guard guard(lock_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (all || (*it)->Ended()) {
        done.push_back(std::move(*it));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Sessions end (and join their threads) outside the lock.
}

}  // namespace socketcand
