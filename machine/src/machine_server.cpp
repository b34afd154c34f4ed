// The machine server's lifetime: the server lock, the listening socket,
// one thread per client, and the end after the last client.
#include "machine_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "client_acceptor.h"
#include "client_loop.h"
#include "machine_gateways.h"
#include "registry_service.h"
#include "server_log.h"
#include "slcan_service.h"
#include "socketcand_service.h"
#include "stale_files.h"

namespace machine {
namespace {

constexpr const char* kLockName = "machine.lock";
// How long a new server waits for an ending one to let go of the lock.
constexpr auto kLockWait = std::chrono::seconds(10);
// Clients served at once; more are turned away until one leaves.
constexpr int kMaxClients = 256;

bool FillAddress(const std::filesystem::path& path, sockaddr_un* address) {
  const std::string text = path.string();
  if (text.size() >= sizeof address->sun_path) {
    return false;
  }
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool Answers(const std::filesystem::path& socket_path) {
  sockaddr_un address{};
  if (!FillAddress(socket_path, &address)) {
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool ok =
      fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) {
    ::close(fd);
  }
  return ok;
}

// Takes the server lock. False when another server holds it and answers
// (it serves the folder), or when the lock cannot be had at all.
bool TakeServerLock(const ServerOptions& options, int* lock_fd) {
  *lock_fd = ::open((options.dir / kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (*lock_fd < 0) {
    return false;
  }
  const auto give_up = std::chrono::steady_clock::now() + kLockWait;
  while (::flock(*lock_fd, LOCK_EX | LOCK_NB) != 0) {
    // The holder either serves (then this server is not needed) or is
    // ending after its last client (then the lock is free soon).
    if (Answers(options.dir / kMachineSocketName) || std::chrono::steady_clock::now() > give_up) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The holder's process id, for tools that look at the machine's processes.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(*lock_fd, 0) != 0 || ::write(*lock_fd, pid.data(), pid.size()) < 0) {
    LogLine(std::string("cannot note the process id in ") + kLockName);
  }
  return true;
}

int Listen(const std::filesystem::path& socket_path) {
  sockaddr_un address{};
  if (!FillAddress(socket_path, &address)) {
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  const mode_t old_mask = ::umask(077);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(old_mask);
  if (!bound || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The accept loop; returns when the server should end: after `linger`
// without a client of the machine, of its bus server, of its buses' SLCAN
// terminals or of its ports' gateways.
void Serve(const ServerOptions& options, int listen_fd, const SubstrateCalls* calls,
           socketcand::BusServer* bus_server, const slcan::FaceService* faces,
           const MachineGateways& gateways) {
  std::atomic<int> clients{0};
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC);
  ClientAcceptor acceptor(listen_fd, kMaxClients);
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const bool idle = clients.load() == 0 && !options.stay;
    const int timeout = idle ? static_cast<int>(options.linger.count()) : -1;
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) {
      return;
    }
    if (ready == 0 && clients.load() == 0 &&
        (bus_server == nullptr || bus_server->ActiveClients() == 0) &&
        (faces == nullptr || faces->ActivePrograms() == 0) && gateways.Sessions() == 0) {
      return;  // lingered long enough without a client
    }
    if ((fds[1].revents & POLLIN) != 0) {
      eventfd_t ignored;
      ::eventfd_read(wake_fd, &ignored);
    }
    if ((fds[0].revents & POLLIN) != 0) {
      const int fd = acceptor.Accept(clients.load());
      if (fd >= 0) {
        clients.fetch_add(1);
        try {
          std::thread([fd, calls, &clients, wake_fd] {
            ServeClient(fd, calls, ServerRegistry());
            clients.fetch_sub(1);
            ::eventfd_write(wake_fd, 1);
          }).detach();
        } catch (const std::system_error&) {  // no thread to be had: turned away
          ::close(fd);
          clients.fetch_sub(1);
        }
      }
    }
  }
}

}  // namespace

int RunMachineServer(const ServerOptions& options) {
  std::error_code error;
  std::filesystem::create_directories(options.dir, error);
  ::chmod(options.dir.c_str(), 0700);
  int lock_fd = -1;
  if (!TakeServerLock(options, &lock_fd)) {
    return lock_fd < 0 ? 1 : 0;
  }
  RemoveStaleFiles(options.dir);
  const SubstrateCalls* calls = SubstrateGetCalls();
  const std::filesystem::path socket_path = options.dir / kMachineSocketName;
  const int listen_fd = Listen(socket_path);
  if (listen_fd < 0) {
    LogLine("cannot listen on " + socket_path.string());
    return 1;
  }
  const RegistryFlusher flusher;
  const MachineGateways gateways(options.dir);
  auto socketcand = StartSocketcand(options.dir);
  auto slcan = StartSlcanFaces(options.dir);
  Serve(options, listen_fd, calls, socketcand.get(), slcan.get(), gateways);
  ::close(listen_fd);
  ::unlink(socket_path.c_str());
  slcan.reset();
  StopSocketcand(std::move(socketcand), options.dir);
  return 0;
}

}  // namespace machine
