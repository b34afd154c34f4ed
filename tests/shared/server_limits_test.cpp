// The machine server against clients that attack it: one that reads its
// socket slowly holds up no other program's port, headers announcing large
// bodies cost no memory ahead of their bytes, running out of descriptors
// neither spins the server nor locks clients out after, and joining buses
// over and over leaves the server's memory flat while buses the machine does
// not have are refused.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <machine_protocol/protocol.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shared_machine.h"

namespace shared {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A raw client of the machine protocol, greeted.
class RawConnection {
 public:
  RawConnection() : fd_(SharedMachine::RawClient()) {}
  ~RawConnection() { Close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  template <class Message>
  bool Send(const Message& message) {
    return Send(machine_protocol::EncodeFrame(message, ++sequence_, 0));
  }
  // The next frame from the server; false at its end or after 5 s.
  bool Receive(machine_protocol::FrameHeader* header, std::string* body) {
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    unsigned char raw[machine_protocol::kHeaderSize];
    if (::recv(fd_, raw, sizeof raw, MSG_WAITALL) != static_cast<ssize_t>(sizeof raw)) {
      return false;
    }
    *header = machine_protocol::DecodeHeader(raw);
    body->resize(header->length);
    return header->length == 0 ||
           ::recv(fd_, body->data(), body->size(), MSG_WAITALL) ==
               static_cast<ssize_t>(body->size());
  }
  template <class Reply>
  bool Answer(Reply* reply) {
    machine_protocol::FrameHeader header;
    if (!Receive(&header, &body_)) {
      return false;
    }
    return header.kind == static_cast<USHORT>(Reply::kind) &&
           machine_protocol::DecodeBody(body_, reply);
  }
  bool Greet() {
    machine_protocol::hello_reply reply;
    return Send(SharedMachine::Hello()) && Answer(&reply);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  ULONG sequence_ = 1;
  std::string body_;
};

std::string ProcText(int pid, const char* name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The server's resident memory in kB.
long ResidentKb(int pid) {
  const std::string status = ProcText(pid, "status");
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// The server's processor time so far.
std::chrono::milliseconds ProcessorTime(int pid) {
  std::istringstream fields(ProcText(pid, "stat").substr(ProcText(pid, "stat").rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int index = 3; fields >> field && index <= 15; ++index) {
    if (index >= 14) {
      ticks += std::stol(field);  // user and system time
    }
  }
  return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// AddressSanitizer keeps freed memory in quarantine, so churn grows the
// resident memory of its builds by design: there the figure is reported
// only (and leaks are its own to find).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreedMemoryIsReused = false;
#else
constexpr bool kFreedMemoryIsReused = true;
#endif

void Report(const char* name, long long value) {
  ::testing::Test::RecordProperty(name, std::to_string(value));
  std::printf("%s: %lld\n", name, value);
}

class ServerLimits : public SharedMachine {
 protected:
  // The one server of the test's machine, started by this process.
  int Server() {
    EXPECT_TRUE(e2e::KeyExists("SOFTWARE"));  // a call of the machine starts it
    RawConnection probe;
    EXPECT_TRUE(probe.Greet());
    const auto servers = Servers();
    EXPECT_EQ(servers.size(), 1u);
    return servers.empty() ? -1 : servers.front();
  }
};

// A client asks for a large registry value and reads its socket at 1 KB/s;
// one of its reads is completed by the bridge meanwhile. The echo of another
// program through COM5 and the bus goes on at its pace.
TEST_F(ServerLimits, ASlowReaderHoldsUpNoOtherPort) {
  InstallDevices(2);
  ASSERT_EQ(InstallPorts({5, 6}), (std::vector<DWORD>{5, 6}));
  const VComMapItem items[2] = {e2e::Mapping(5, e2e::kVirtualBus, 0, 0),
                                e2e::Mapping(6, e2e::kVirtualBus, 0, 0)};
  ASSERT_EQ(QAddVComMap(items, 2), 1);
  auto peer = Peer(0, 0);
  ASSERT_EQ(QStartVCom(e2e::kFirstParam, e2e::kSendInterval, e2e::kVComSendCount), 1);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Big", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::string big(machine_protocol::kMaxValue, 'b');
  ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_BINARY, reinterpret_cast<const BYTE*>(big.data()),
                           static_cast<DWORD>(big.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);

  RawConnection slow;
  ASSERT_TRUE(slow.Greet());
  machine_protocol::open_request open;
  open.data = "\\\\.\\COM6";
  machine_protocol::open_reply opened;
  ASSERT_TRUE(slow.Send(open) && slow.Answer(&opened));
  ASSERT_EQ(opened.status, 0);
  machine_protocol::read_request read;
  read.file = opened.file;
  read.length = 16;
  read.request = 1;
  machine_protocol::reg_query_value_request query;
  query.path_length = 12;
  query.data = "SOFTWARE\\Bigv";
  ASSERT_TRUE(slow.Send(read) && slow.Send(query));
  std::atomic<bool> done{false};
  std::atomic<bool> reading{false};
  std::thread trickle([&] {
    char sink[1024];
    while (!done && ::recv(slow.fd(), sink, sizeof sink, 0) > 0) {
      reading = true;
      std::this_thread::sleep_for(1s);  // the slow reader's pace
    }
  });
  ASSERT_TRUE(e2e::Eventually([&] { return reading.load(); }))
      << "the server sent the slow client nothing";
  SendBytes(*peer, 6, "wake");  // the bridge completes the slow client's read

  e2e::Application echo(5);
  ASSERT_TRUE(echo.Open());
  ASSERT_TRUE(echo.SetReadTimeout(100));
  Clock::duration longest{};
  for (int round = 0; round < 20; ++round) {
    const auto start = Clock::now();
    ASSERT_EQ(echo.Write("ping"), 4u);
    ASSERT_EQ(ReceiveFrames(*peer, 1).size(), 1u) << "round " << round;
    SendBytes(*peer, 5, "pong");
    ASSERT_EQ(echo.ReadExactly(4, 50), "pong") << "round " << round;
    longest = std::max(longest, Clock::now() - start);
  }
  Report("longest_echo_ms", std::chrono::duration_cast<std::chrono::milliseconds>(longest).count());
  // Generous for a loaded machine; a stalled port waits for the slow client's
  // whole value (over 15 minutes at its pace).
  EXPECT_LT(longest, 3s);
  done = true;
  ::shutdown(slow.fd(), SHUT_RDWR);
  trickle.join();
}

int OpenDescriptors(int pid) {
  std::error_code error;
  const std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
  return error ? -1 : static_cast<int>(std::distance(fds, std::filesystem::directory_iterator()));
}

// Clients that each announce a body and send 10 bytes of it, held open;
// returns the server's resident memory with them. `idle`: the server's
// descriptors without clients.
long ResidentWithAnnouncedBodies(int server, int idle, ULONG announced) {
  machine_protocol::write_request write;
  std::string frame = machine_protocol::EncodeFrame(write, 2, 0);
  const ULONG length = static_cast<ULONG>(frame.size() - machine_protocol::kHeaderSize) + announced;
  std::memcpy(frame.data(), &length, sizeof length);
  frame.append(10, 'x');
  EXPECT_TRUE(e2e::Eventually([&] { return OpenDescriptors(server) <= idle; }))
      << "the clients before were not let go";
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < 200; ++i) {
    clients.push_back(std::make_unique<RawConnection>());
    EXPECT_TRUE(clients.back()->Connected() && clients.back()->Send(frame));
  }
  EXPECT_TRUE(e2e::Eventually([&] { return OpenDescriptors(server) >= idle + 200; }))
      << "the server did not take every client";
  return ResidentKb(server);
}

// 200 clients announce bodies of 4 MiB, against 200 that announce 16 bytes
// (the cost of the clients themselves, their threads, is the same).
TEST_F(ServerLimits, AnnouncedBodiesCostNoMemoryAheadOfTheirBytes) {
  const int server = Server();
  ASSERT_GT(server, 0);
  // The server's descriptors once the probe that found it is let go: the
  // same count in readings 50 ms apart.
  int idle = OpenDescriptors(server);
  ASSERT_TRUE(e2e::Eventually([&] {
    std::this_thread::sleep_for(50ms);
    const int now = std::exchange(idle, OpenDescriptors(server));
    return now == idle;
  }));
  const long small = ResidentWithAnnouncedBodies(server, idle, 16);
  const long large = ResidentWithAnnouncedBodies(server, idle, machine_protocol::kMaxTransfer);
  Report("resident_growth_kb", large - small);
  EXPECT_LT(large - small, 32 * 1024);  // 200 bodies of 4 MiB would be 800 MiB
  RawConnection after;
  EXPECT_TRUE(after.Greet());
}

// The server may open 64 descriptors; 100 clients connect and say nothing.
// Clients are turned away before the last descriptors go, which the server
// keeps for its own files and its libraries (a sanitizer's checks need one).
TEST_F(ServerLimits, RunningOutOfDescriptorsNeitherSpinsNorLocksClientsOut) {
  const int server = Server();
  ASSERT_GT(server, 0);
  rlimit original{};
  ASSERT_EQ(::prlimit(server, RLIMIT_NOFILE, nullptr, &original), 0);
  const rlimit tight{64, original.rlim_max};
  ASSERT_EQ(::prlimit(server, RLIMIT_NOFILE, &tight, nullptr), 0);
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < 100; ++i) {
    clients.push_back(std::make_unique<RawConnection>());
  }
  EXPECT_TRUE(e2e::Eventually([&] { return OpenDescriptors(server) > 32; }))
      << "the clients were not served up to the reserve";
  const int open = OpenDescriptors(server);
  EXPECT_LE(open, 64 - 8);
  const auto start = ProcessorTime(server);
  std::this_thread::sleep_for(1s);  // the window the processor time is measured over
  const auto used = ProcessorTime(server) - start;
  Report("processor_ms_in_one_second", used.count());
  EXPECT_LT(used, 500ms);  // a spinning accept loop takes the whole second
  clients.clear();
  EXPECT_TRUE(e2e::Eventually([] { return RawConnection().Greet(); }));
  ::prlimit(server, RLIMIT_NOFILE, &original, nullptr);
}

TEST_F(ServerLimits, JoinChurnLeavesMemoryFlatAndUnknownBusesAreRefused) {
  const int server = Server();
  ASSERT_GT(server, 0);
  RawConnection client;
  ASSERT_TRUE(client.Greet());
  ULONG node = 0;
  const auto join = [&](ULONG device, ULONG channel) {
    machine_protocol::bus_join_request request;
    request.node = ++node;
    request.device = device;
    request.channel = channel;
    request.bit_time = 1000;
    machine_protocol::bus_join_reply reply;
    if (!client.Send(request) || !client.Answer(&reply)) {
      return LONG{-1};
    }
    machine_protocol::bus_leave_request leave;
    leave.node = node;
    return reply.status != 0 || client.Send(leave) ? reply.status : LONG{-1};
  };
  const struct {
    ULONG device;
    ULONG channel;
  } unknown[] = {{8, 0}, {0, 4}, {0xFFFFFFFF, 0xFFFFFFFF}};
  for (const auto& bus : unknown) {
    EXPECT_LT(join(bus.device, bus.channel), 0) << bus.device << ":" << bus.channel;
  }
  const auto churn = [&](int joins) {
    for (int i = 0; i < joins; ++i) {
      if (join(static_cast<ULONG>(i) % 8, static_cast<ULONG>(i / 8) % 4) != 0) {
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(churn(2000));
  const long before = ResidentKb(server);
  ASSERT_TRUE(churn(10000));
  const long grown = ResidentKb(server) - before;
  Report("resident_growth_kb", grown);
  if (kFreedMemoryIsReused) {
    EXPECT_LT(grown, 2048);
  }
}

}  // namespace
}  // namespace shared
