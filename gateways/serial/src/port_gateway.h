// The gateways of one COM port: a pseudo-terminal published as the link
// dev/COMn in the machine state folder, and an RFC 2217 server. The port
// itself is opened (\\.\COMn) only while a terminal program or a network
// client uses it, so any other program can open it the rest of the time.
//
// One user at a time:
// - A program that opens the terminal while the port is held (by another
//   program of the machine, or by an RFC 2217 client) is hung up: its
//   reads end and its writes fail (EIO), and the link is moved to a fresh
//   terminal. The log says why.
// - A network client that connects while the port is held (or a second
//   client) gets one text line "COMn is busy: <reason>" and is disconnected.
// - A client or program that comes while the last user's session drains
//   (its user has gone, queued bytes still go out, at most the closing wait)
//   is served as soon as that ends: one network client waits so.
// Lives and is called on the service's loop thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "event_loop.h"
#include "netaccess/accept_reserve.h"
#include "netaccess/client_access.h"
#include "netaccess/refusal_log.h"
#include "pseudo_terminal.h"
#include "session.h"
#include "tcp_listener.h"

namespace serial {

struct GatewaySettings;
struct Rfc2217Settings;

class PortGateway {
 public:
  using Log = std::function<void(const std::string&)>;

  // What the service's ports share: `refusals` takes the lines of clients
  // refused for who they are; `sessions` counts the sessions of every
  // gateway (a program on the terminal or an RFC 2217 client, until its
  // drain ends); `reserve` keeps a descriptor for accepting when the process
  // runs out of them.
  struct Shared {
    netaccess::RefusalLog& refusals;
    std::atomic<int>& sessions;
    netaccess::AcceptReserve& reserve;
  };
  PortGateway(int com, const std::filesystem::path& dev_dir, const GatewaySettings& settings,
              EventLoop& loop, Log log, Shared shared);
  ~PortGateway();
  PortGateway(const PortGateway&) = delete;
  PortGateway& operator=(const PortGateway&) = delete;

  int Com() const { return com_; }
  // The link path; empty when no terminal could be made.
  std::string Link() const { return terminal_ ? link_.string() : std::string(); }
  // The RFC 2217 URL; empty without a server.
  std::string Url() const { return listener_ ? listener_->Url() : std::string(); }

 private:
  enum class User { kNone, kTerminal, kNetwork };

  void MakeTerminal();
  void DropTerminal();
  void RemoveLink();
  void OpenListener(const Rfc2217Settings& settings);
  void OnTerminalOpened();
  void OnConnections();
  void Refuse(int client, const std::string& peer, const std::string& reason);
  void ServeClient(int client, const std::string& peer);
  // Whether the session's user has gone and the port still drains.
  bool Draining() const;
  // Opens the port for a new session; empty, or why it cannot be had.
  std::string OpenPort(std::unique_ptr<ComPort>& port);
  void StartSession(User user, std::unique_ptr<ComPort> port, int fd,
                    std::unique_ptr<ClientProtocol> protocol);
  void OnSessionEnded(uint64_t id, SessionEnd how);
  void EndSession();
  std::string Name() const { return "COM" + std::to_string(com_); }
  std::string HeldBy() const;

  const int com_;
  const std::filesystem::path link_;
  const netaccess::AllowList allowed_;  // remote clients served
  const std::chrono::milliseconds closing_wait_;
  EventLoop& loop_;
  Log log_;
  netaccess::RefusalLog& refusals_;
  std::atomic<int>& sessions_;
  netaccess::AcceptReserve& reserve_;
  std::unique_ptr<PseudoTerminal> terminal_;
  int open_watch_ = -1;
  std::unique_ptr<TcpListener> listener_;
  std::unique_ptr<Session> session_;
  User user_ = User::kNone;
  uint64_t session_id_ = 0;
  int waiting_client_ = -1;  // connected while the session drained
  std::string waiting_peer_;
  // Posted tasks check it: the gateway may be gone when they run.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace serial
