// One COM port's terminal, server and session.
#include "port_gateway.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "serial/gateway_settings.h"
#include "serial/published_ports.h"
#include "win32/machine_dir.h"
#include "rfc2217_protocol.h"
#include "terminal_protocol.h"
#include "win32/errors.h"

namespace serial {
namespace {

// A new terminal starts where a serial program expects a port to start.
constexpr unsigned kTerminalBaud = 9600;

}  // namespace

PortGateway::PortGateway(int com, const std::filesystem::path& dev_dir,
                         const GatewaySettings& settings, EventLoop& loop, Log log, Shared shared)
    : com_(com),
      link_(dev_dir / ("COM" + std::to_string(com))),
      allowed_(settings.rfc2217.allowed),
      closing_wait_(settings.closing_wait),
      loop_(loop),
      log_(std::move(log)),
      refusals_(shared.refusals),
      sessions_(shared.sessions),
      reserve_(shared.reserve) {
  MakeTerminal();
  OpenListener(settings.rfc2217);
  log_(Name() + ": terminal " + (terminal_ ? link_.string() : std::string("none")) +
       ", RFC 2217 " + (listener_ ? listener_->Url() : std::string("none")));
}

PortGateway::~PortGateway() {
  EndSession();
  if (waiting_client_ >= 0) {
    close(waiting_client_);
  }
  if (listener_) {
    loop_.Unwatch(listener_->Descriptor());
  }
  DropTerminal();
  RemoveLink();
}

void PortGateway::MakeTerminal() {
  terminal_ = PseudoTerminal::Create(kTerminalBaud);
  if (!terminal_) {
    log_(Name() + ": no terminal: " + std::strerror(errno));
    RemoveLink();
    return;
  }
  std::weak_ptr<int> alive = alive_;
  open_watch_ = loop_.WatchOpens(terminal_->SlavePath(), [this, alive] {
    if (alive.lock()) {
      OnTerminalOpened();
    }
  });
  if (open_watch_ < 0 || !win32::PublishLink(link_, terminal_->SlavePath())) {
    log_(Name() + ": terminal " + terminal_->SlavePath() + " could not be published");
    DropTerminal();
    RemoveLink();
  }
}

void PortGateway::RemoveLink() {
  // A link must not outlive its terminal: the system gives the terminal's
  // number to the next program that asks for one.
  std::error_code ignored;
  std::filesystem::remove(link_, ignored);
}

void PortGateway::DropTerminal() {
  if (open_watch_ >= 0) {
    loop_.UnwatchOpens(open_watch_);
    open_watch_ = -1;
  }
  terminal_.reset();
}

void PortGateway::OpenListener(const Rfc2217Settings& settings) {
  const std::optional<int> port = settings.PortFor(com_);
  if (!port) {
    return;
  }
  std::string error;
  listener_ = TcpListener::Open(settings.address, *port, &error);
  if (!listener_ && *port != 0 && settings.free_port_if_taken) {
    log_(Name() + ": RFC 2217 port " + std::to_string(*port) + " on " + settings.address +
         " cannot be had (" + error + "); a free port instead");
    listener_ = TcpListener::Open(settings.address, 0, &error);
  }
  if (!listener_) {
    log_(Name() + ": no RFC 2217 server on " + settings.address + " port " +
         std::to_string(*port) + ": " + error);
    return;
  }
  loop_.WatchReadable(listener_->Descriptor(), [this] { OnConnections(); });
}

std::string PortGateway::HeldBy() const {
  return user_ == User::kTerminal ? "held by its terminal" : "held by an RFC 2217 client";
}

std::string PortGateway::OpenPort(std::unique_ptr<ComPort>& port) {
  DWORD error = ERROR_SUCCESS;
  port = ComPort::Open(com_, &error);
  if (port) {
    return {};
  }
  if (error == ERROR_ACCESS_DENIED) {
    return "held by another program";
  }
  return "cannot be opened (error " + std::to_string(error) + ")";
}

void PortGateway::OnTerminalOpened() {
  // The gateway's own brief opens of the slave, and programs that have
  // closed it again without writing, are no users; a program that wrote and
  // closed before the gateway looked (a busy machine) is served like one
  // that closes, its bytes carried; a program that comes while the last
  // user's session drains is served when it ends (OnSessionEnded).
  if (user_ == User::kTerminal || !terminal_ || Draining() ||
      (!terminal_->SlaveOpen() && !terminal_->HasInput())) {
    return;
  }
  std::string reason;
  std::unique_ptr<ComPort> port;
  if (user_ == User::kNetwork) {
    reason = HeldBy();
  } else {
    reason = OpenPort(port);
  }
  const int master = reason.empty() ? terminal_->DuplicateMaster() : -1;
  if (master < 0) {
    log_(Name() + ": terminal hung up: " + Name() + " is " +
         (reason.empty() ? std::string("out of descriptors") : reason));
    DropTerminal();
    MakeTerminal();
    return;
  }
  StartSession(User::kTerminal, std::move(port), master, std::make_unique<TerminalProtocol>(master));
}

void PortGateway::OnConnections() {
  for (;;) {
    bool shed = false;
    const int client = listener_->Accept(reserve_, shed);
    if (client < 0) {
      if (shed) {
        refusals_.Refused(Name() + ": out of file descriptors: an RFC 2217 client was turned away");
      }
      return;
    }
    const netaccess::Admission admission =
        reserve_.Lend([&] { return netaccess::AdmitClient(client, allowed_); });
    const std::string& peer = admission.peer;
    if (!admission.admitted) {
      // Nothing is told to a client that may not use the port.
      refusals_.Refused(Name() + ": RFC 2217 client " + peer + " refused: " + admission.reason);
      close(client);
      continue;
    }
    if (Draining() && waiting_client_ < 0) {
      waiting_client_ = client;
      waiting_peer_ = peer;
      continue;
    }
    if (user_ != User::kNone) {
      Refuse(client, peer, HeldBy());
      continue;
    }
    ServeClient(client, peer);
  }
}

bool PortGateway::Draining() const { return session_ && session_->ClientGone(); }

void PortGateway::ServeClient(int client, const std::string& peer) {
  std::unique_ptr<ComPort> port;
  const std::string reason = OpenPort(port);
  if (!reason.empty()) {
    Refuse(client, peer, reason);
    return;
  }
  log_(Name() + ": RFC 2217 client " + peer + " connected");
  StartSession(User::kNetwork, std::move(port), client,
               std::make_unique<Rfc2217Protocol>("Lorvik " + Name()));
}

// The line goes out in one small write on a fresh socket, so it is not cut.
void PortGateway::Refuse(int client, const std::string& peer, const std::string& reason) {
  const std::string line = Name() + " is busy: " + reason + "\r\n";
  [[maybe_unused]] const ssize_t sent = send(client, line.data(), line.size(), MSG_NOSIGNAL);
  close(client);
  log_(Name() + ": RFC 2217 client " + peer + " refused: " + reason);
}

void PortGateway::StartSession(User user, std::unique_ptr<ComPort> port, int fd,
                               std::unique_ptr<ClientProtocol> protocol) {
  const uint64_t id = ++session_id_;
  std::weak_ptr<int> alive = alive_;
  EventLoop* loop = &loop_;
  auto ended = [this, alive, loop, id](SessionEnd how) {
    loop->Post([this, alive, id, how] {
      if (alive.lock()) {
        OnSessionEnded(id, how);
      }
    });
  };
  user_ = user;
  if (user == User::kTerminal) {
    log_(Name() + ": terminal in use");
  }
  auto session_log = [log = log_, name = Name()](const std::string& line) {
    log(name + ": " + line);
  };
  session_ = std::make_unique<Session>(std::move(port), fd, std::move(protocol), std::move(ended),
                                       std::move(session_log), closing_wait_);
  sessions_.fetch_add(1);
}

void PortGateway::OnSessionEnded(uint64_t id, SessionEnd) {
  if (id != session_id_ || !session_) {
    return;
  }
  EndSession();
  const User was = user_;
  user_ = User::kNone;
  log_(Name() + (was == User::kTerminal ? ": terminal closed" : ": RFC 2217 client gone"));
  // A client that connected while the session drained comes first; a
  // program that opened the terminal meanwhile is served or hung up next.
  if (waiting_client_ >= 0) {
    const int client = waiting_client_;
    waiting_client_ = -1;
    ServeClient(client, waiting_peer_);
  }
  OnTerminalOpened();
}

void PortGateway::EndSession() {
  if (session_) {
    session_.reset();
    sessions_.fetch_sub(1);
  }
}

}  // namespace serial
