// The bus server: the machine's virtual CAN buses served in the socketcand
// protocol over TCP, so that python-can, Orbalink's network converter or
// another machine joins a bus as a node. Each client that opens a bus is a
// node of its own on it: it receives every other node's frames, not its own.
//
// Served: the greeting and "open", bit timing ("B", sets the client node's
// bit rate), raw mode in full, bcm mode's send, echo, subscribe, unsubscribe
// and filter (cyclic sends are not served), control mode's statistics.
// Input is untrusted: malformed messages are counted and ignored, a slow
// client loses its own oldest frames (counted) and never holds up the bus.
// Who is served: netaccess/client_access.h (refused connections are counted
// and logged). At most kMaxClients at once; when all places are taken, a
// new client takes the place of the one that has sent nothing for the
// longest time, when that is at least the settings' idleSeconds.
#pragma once

#include <netaccess/accept_reserve.h>
#include <netaccess/refusal_log.h>
#include <socketcand/server_settings.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace socketcand {

class ClientSession;

// Totals over all clients since the server started; any thread.
struct ServerCounters {
  std::atomic<std::uint64_t> connections{0};
  std::atomic<std::uint64_t> refused{0};      // connections not admitted or over the client limit
  std::atomic<std::uint64_t> idleEnded{0};    // clients that gave their place up, idle
  std::atomic<std::uint64_t> malformed{0};    // messages that did not parse, overlong ones
  std::atomic<std::uint64_t> framesIn{0};     // frames clients put on buses
  std::atomic<std::uint64_t> framesOut{0};    // frames written to clients
  std::atomic<std::uint64_t> framesDropped{0};  // frames a slow client's node dropped
};

using ServerClock = std::function<std::chrono::steady_clock::time_point()>;

// What the server calls out to.
struct ServerHooks {
  std::function<void(const std::string&)> log;        // refusals (a few a minute); any thread
  ServerClock clock = std::chrono::steady_clock::now;  // tests give a manual one
};

class BusServer {
 public:
  static constexpr std::size_t kMaxClients = 32;

  using Clock = ServerClock;
  using Hooks = ServerHooks;

  explicit BusServer(ServerSettings settings, Hooks hooks = {});
  ~BusServer();
  BusServer(const BusServer&) = delete;
  BusServer& operator=(const BusServer&) = delete;

  // Binds, listens and starts serving. False with error set when the
  // address cannot be bound.
  bool Start(std::string& error);
  // Disconnects every client and stops; idempotent.
  void Stop();

  // The bound port (the chosen one when the settings say 0).
  std::uint16_t Port() const { return port_; }
  const ServerSettings& Settings() const { return settings_; }
  const ServerCounters& Counters() const { return counters_; }
  // One line naming the address and the buses served, for logs.
  std::string Describe() const;
  // Clients connected now; any thread.
  std::size_t ActiveClients();

 private:
  void AcceptLoop();
  void Reap(bool all);
  // Makes a place for a new client when all are taken (ends the idlest
  // client if it has been idle long enough); under lock_.
  bool MakePlace();

  const ServerSettings settings_;
  const Hooks hooks_;
  ServerCounters counters_;
  netaccess::RefusalLog refusals_;  // accept thread only
  netaccess::AcceptReserve reserve_;  // accept thread only
  int listenFd_ = -1;
  int wakeFd_ = -1;  // eventfd that ends the accept loop
  std::uint16_t port_ = 0;
  std::thread acceptThread_;
  std::mutex lock_;  // guards sessions_
  std::list<std::unique_ptr<ClientSession>> sessions_;
};

}  // namespace socketcand
