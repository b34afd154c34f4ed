// Fuzz target of the machine server's decoder: the input is what up to three
// clients send, each served by ServeClient over a socket pair as the server
// serves it, against the real kernel substrate with two qelvcan ports (COM5
// and COM6) and the in-process buses; the registry is a stand-in whose
// values are as large as values may be.
//
// Input: one layout byte, then frames. The layout byte gives the number of
// clients (1 + byte % 3) and which of them never read their socket (bits
// 2..4), so the limits of a client that falls behind are reached. Each
// frame goes to client (sequence % clients); bytes after the last whole
// frame go to the last client as a torn frame.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client_loop.h"
#include "substrate/ntstatus.h"
#include "substrate/substrate_testing.h"
#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/substrate_calls.h"

namespace {

namespace st = substrate_testing;
using namespace std::chrono_literals;

constexpr int kMaxClients = 3;
constexpr ULONG kAssignCom = 0x222008;  // the service channel's naming request
constexpr GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0,
                                    {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

LONG KnownKey(const std::string& path) {
  return path == "Known" ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

const MachineRegistryCalls kRegistry{
    KnownKey,
    [](const std::string& path, bool, DWORD* disposition) -> LONG {
      *disposition = REG_OPENED_EXISTING_KEY;
      return KnownKey(path);
    },
    [](const std::string& path, bool) { return KnownKey(path); },
    [](const std::string& path, DWORD index, std::string* name) -> LONG {
      *name = "Sub";
      return index == 0 ? KnownKey(path) : ERROR_NO_MORE_ITEMS;
    },
    [](const std::string& path, const std::string&, DWORD, std::string_view) {
      return KnownKey(path);
    },
    [](const std::string& path, const std::string&, DWORD* type, std::string* data) -> LONG {
      *type = REG_BINARY;
      data->assign(machine_protocol::kMaxValue, 'v');
      return KnownKey(path);
    },
    [](const std::string& path, DWORD index, std::string* name, DWORD* type,
       std::string* data) -> LONG {
      *name = "\\Device\\Qel0";
      *type = REG_SZ;
      *data = "COM5";
      return index == 0 ? KnownKey(path) : ERROR_NO_MORE_ITEMS;
    },
    [](const std::string& path, const std::string&) { return KnownKey(path); },
    KnownKey,
};

// Small limits, so that a run reaches them quickly.
machine::ClientLimits Limits() {
  machine::ClientLimits limits;
  limits.handshake = 200ms;
  limits.frame = 200ms;
  limits.queue_wait_bytes = 64 * 1024;
  limits.queue_cap_bytes = 2 * machine_protocol::kMaxValue;
  limits.drain = 20ms;
  return limits;
}

// The machine of the process, with its two port devices.
const SubstrateCalls* Machine() {
  static const SubstrateCalls* calls = [] {
    setenv("LORVIK_MACHINE", "private", 1);  // the buses live in this process
    for (ULONG serial = 1; serial <= 2; ++serial) {
      st::AddRootDeviceNode("Vidurir\\qelvcan", serial);
    }
    return SubstrateGetCalls();
  }();
  return calls;
}

// Names the ports COM5 and COM6 through the service channel, as the bridge
// does; a client of the last run may have taken the names away.
void NamePorts(const SubstrateCalls* calls) {
  std::string channel;
  calls->list_interfaces(
      &kComPortInterface,
      [](void* context, const char* path) {
        auto* first = static_cast<std::string*>(context);
        if (first->empty()) {
          *first = path;
        }
      },
      &channel);
  SubstrateFile* file = nullptr;
  if (channel.empty() || !NT_SUCCESS(calls->open((channel + "\\256").c_str(), &file))) {
    return;
  }
  for (ULONG com : {5u, 6u}) {
    calls->device_control(file, kAssignCom, &com, sizeof com, 0,
                          [](void*, LONG, ULONG_PTR, const void*) {}, nullptr);
  }
  calls->close(file);
}

struct Client {
  std::string stream;
  bool reads = true;
};

// Splits the input among the clients.
std::vector<Client> Clients(std::string_view input) {
  const auto layout = static_cast<unsigned char>(input.front());
  input.remove_prefix(1);
  std::vector<Client> clients(1 + layout % kMaxClients);
  for (size_t i = 0; i < clients.size(); ++i) {
    clients[i].reads = ((layout >> (2 + i)) & 1) == 0;
  }
  while (input.size() >= machine_protocol::kHeaderSize) {
    const machine_protocol::FrameHeader header =
        machine_protocol::DecodeHeader(reinterpret_cast<const unsigned char*>(input.data()));
    const size_t size = machine_protocol::kHeaderSize + header.length;
    if (header.length > input.size() - machine_protocol::kHeaderSize) {
      break;
    }
    clients[header.sequence % clients.size()].stream.append(input.substr(0, size));
    input.remove_prefix(size);
  }
  clients.back().stream.append(input);
  return clients;
}

// One client's side: sends its stream, ends it, and reads the answers
// unless it is one that never reads.
void Talk(int fd, const Client& client) {
  const char* at = client.stream.data();
  size_t left = client.stream.size();
  while (left > 0) {
    const ssize_t sent = ::send(fd, at, left, MSG_NOSIGNAL);
    if (sent <= 0) {
      break;
    }
    at += sent;
    left -= static_cast<size_t>(sent);
  }
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  while (client.reads && ::recv(fd, sink, sizeof sink, 0) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const SubstrateCalls* calls = Machine();
  NamePorts(calls);
  const std::vector<Client> clients =
      Clients(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::thread> threads;
  std::vector<int> client_fds;
  for (const Client& client : clients) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      break;
    }
    const int small = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    client_fds.push_back(fds[0]);
    threads.emplace_back([fd = fds[1], calls] {
      machine::ServeClient(fd, calls, &kRegistry, Limits());
    });
    threads.emplace_back([fd = fds[0], &client] { Talk(fd, client); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const int fd : client_fds) {
    ::close(fd);
  }
  st::WaitForIdle();
  return 0;
}
