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
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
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
#include "stop_signals.h"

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

enum class Lock { kTaken, kServed, kStopped, kFailed };

// The process id the holder of the lock noted in it.
std::string HolderPid(int lock_fd) {
  char text[16] = {};
  const ssize_t got = ::pread(lock_fd, text, sizeof text - 1, 0);
  std::string pid(text, got > 0 ? static_cast<size_t>(got) : 0);
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  return pid;
}

// Takes the server lock. kServed when another server holds it and answers
// (it serves the folder); a staying server then waits for the lock (looking
// no more at the socket, where it would count as a client that keeps the
// other one running) until a stop signal (kStopped).
Lock TakeServerLock(const ServerOptions& options, int* lock_fd) {
  *lock_fd = ::open((options.dir / kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (*lock_fd < 0) {
    return Lock::kFailed;
  }
  const auto give_up = std::chrono::steady_clock::now() + kLockWait;
  bool waiting = false;
  while (::flock(*lock_fd, LOCK_EX | LOCK_NB) != 0) {
    // The holder either serves (then this server is not needed, unless it
    // is to stay) or is ending after its last client (the lock is free soon).
    if (!waiting && Answers(options.dir / kMachineSocketName)) {
      if (!options.stay) {
        return Lock::kServed;
      }
      LogLine("the server " + HolderPid(*lock_fd) + " serves " + options.dir.string() +
              "; this one serves, staying, when it ends");
      waiting = true;
    }
    if (!waiting && std::chrono::steady_clock::now() > give_up) {
      return Lock::kServed;
    }
    const auto pause = std::chrono::milliseconds(waiting ? 100 : 5);
    if (WaitForStopSignal(options.stop_fd, pause) != 0) {
      return Lock::kStopped;
    }
  }
  // The holder's process id, for tools that look at the machine's processes.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(*lock_fd, 0) != 0 || ::write(*lock_fd, pid.data(), pid.size()) < 0) {
    LogLine(std::string("cannot note the process id in ") + kLockName);
  }
  return Lock::kTaken;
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

// The connections being served. Each client thread registers a duplicate
// of its socket, closed only here under the lock, so a stop can shut every
// connection down without ever touching a reused descriptor number.
struct Clients {
  std::mutex lock;
  std::set<int> sockets;
  std::atomic<int> count{0};
  int wake_fd = ::eventfd(0, EFD_CLOEXEC);

  ~Clients() { ::close(wake_fd); }
  // Registers the connection `fd`; returns the duplicate to remove it by.
  int Add(int fd) {
    std::lock_guard guard(lock);
    const int copy = ::dup(fd);
    if (copy >= 0) sockets.insert(copy);
    return copy;
  }
  void Remove(int copy) {
    std::lock_guard guard(lock);
    if (sockets.erase(copy) != 0) ::close(copy);
  }
  // Ends every connection: the client's next read sees its end.
  void ShutDownAll() {
    std::lock_guard guard(lock);
    for (const int fd : sockets) ::shutdown(fd, SHUT_RDWR);
  }
};

// How long a stop waits for the clients' threads to let go of the machine.
constexpr auto kClientsEndWait = std::chrono::seconds(2);

// The accept loop; returns when the server should end: after `linger`
// without a client of the machine, of its bus server, of its buses' SLCAN
// terminals or of its ports' gateways, or at a stop signal (its number).
int Serve(const ServerOptions& options, int listen_fd, const SubstrateCalls* calls,
          socketcand::BusServer* bus_server, const slcan::FaceService* faces,
          const MachineGateways& gateways, const std::shared_ptr<Clients>& clients) {
  ClientAcceptor acceptor(listen_fd, kMaxClients);
  for (;;) {
    pollfd fds[3] = {{listen_fd, POLLIN, 0}, {clients->wake_fd, POLLIN, 0},
                     {options.stop_fd, POLLIN, 0}};
    const bool idle = clients->count.load() == 0 && !options.stay;
    const int timeout = idle ? static_cast<int>(options.linger.count()) : -1;
    const int ready = ::poll(fds, 3, timeout);
    if (ready < 0 && errno != EINTR) {
      return 0;
    }
    if ((fds[2].revents & POLLIN) != 0) {
      if (const int signal = WaitForStopSignal(options.stop_fd, std::chrono::milliseconds(0))) {
        return signal;
      }
    }
    if (ready == 0 && clients->count.load() == 0 &&
        (bus_server == nullptr || bus_server->ActiveClients() == 0) &&
        (faces == nullptr || faces->ActivePrograms() == 0) && gateways.Sessions() == 0) {
      return 0;  // lingered long enough without a client
    }
    if ((fds[1].revents & POLLIN) != 0) {
      eventfd_t ignored;
      ::eventfd_read(clients->wake_fd, &ignored);
    }
    if ((fds[0].revents & POLLIN) != 0) {
      const int fd = acceptor.Accept(clients->count.load());
      if (fd >= 0) {
        clients->count.fetch_add(1);
        const int copy = clients->Add(fd);
        try {
          std::thread([fd, copy, calls, clients] {
            ServeClient(fd, calls, ServerRegistry());
            clients->Remove(copy);
            clients->count.fetch_sub(1);
            ::eventfd_write(clients->wake_fd, 1);
          }).detach();
        } catch (const std::system_error&) {  // no thread to be had: turned away
          clients->Remove(copy);
          ::close(fd);
          clients->count.fetch_sub(1);
        }
      }
    }
  }
}

// Ends the clients' connections and waits a while for their threads.
void EndClients(Clients& clients) {
  clients.ShutDownAll();
  const auto give_up = std::chrono::steady_clock::now() + kClientsEndWait;
  while (clients.count.load() > 0 && std::chrono::steady_clock::now() < give_up) {
    pollfd wake{clients.wake_fd, POLLIN, 0};
    ::poll(&wake, 1, 50);
    eventfd_t ignored;
    if ((wake.revents & POLLIN) != 0) ::eventfd_read(clients.wake_fd, &ignored);
  }
  if (clients.count.load() > 0) {
    LogLine(std::to_string(clients.count.load()) + " clients still ending at the stop");
  }
}

}  // namespace

int RunMachineServer(const ServerOptions& options) {
  std::error_code error;
  std::filesystem::create_directories(options.dir, error);
  ::chmod(options.dir.c_str(), 0700);
  int lock_fd = -1;
  switch (TakeServerLock(options, &lock_fd)) {
    case Lock::kTaken: break;
    case Lock::kFailed: return 1;
    case Lock::kServed: case Lock::kStopped: return 0;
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
  const auto clients = std::make_shared<Clients>();
  const int signal = Serve(options, listen_fd, calls, socketcand.get(), slcan.get(), gateways,
                           clients);
  ::close(listen_fd);
  ::unlink(socket_path.c_str());
  if (signal != 0) {
    LogLine(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    EndClients(*clients);
  }
  slcan.reset();
  StopSocketcand(std::move(socketcand), options.dir);
  return 0;
}

}  // namespace machine
