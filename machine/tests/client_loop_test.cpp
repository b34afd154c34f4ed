// One client's connection served by ServeClient over a socket pair, against
// a stand-in substrate whose device controls stay pending until the test
// completes them, as a driver's thread would: a client that does not read
// holds up no completion and is dropped once it falls behind; a client that
// says nothing, or stops inside a frame, is dropped; one that waits quietly
// for its requests is not.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client_loop.h"
#include <machine_protocol/frame_io.h>
#include "substrate/ntstatus.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace machine {
namespace {

using namespace std::chrono_literals;

struct Held {
  SubstrateCompletion completion;
  void* context;
};
std::mutex held_lock;
std::vector<Held> held;

SubstrateFile* const kFile = reinterpret_cast<SubstrateFile*>(0x1000);

ULONGLONG Hold(SubstrateCompletion completion, void* context) {
  std::lock_guard guard(held_lock);
  held.push_back({completion, context});
  return held.size();
}

// Ends every held request, as a driver's thread does.
void CompleteHeld() {
  std::vector<Held> ending;
  {
    std::lock_guard guard(held_lock);
    ending.swap(held);
  }
  for (const Held& request : ending) {
    request.completion(request.context, STATUS_SUCCESS, 0, nullptr);
  }
}

const SubstrateCalls kCalls{
    [](const char*, SubstrateFile** file) -> LONG {
      *file = kFile;
      return STATUS_SUCCESS;
    },
    [](SubstrateFile*) {},
    [](SubstrateFile*, ULONG, SubstrateCompletion done, void* context) {
      return Hold(done, context);
    },
    [](SubstrateFile*, const void*, ULONG, SubstrateCompletion done, void* context) {
      return Hold(done, context);
    },
    [](SubstrateFile*, ULONG, const void*, ULONG, ULONG, SubstrateCompletion done,
       void* context) { return Hold(done, context); },
    [](SubstrateFile*, ULONGLONG) {},
    [](const GUID*, SubstrateInterfaceSink, void*) {},
};

// Every value is as large as a value may be.
const MachineRegistryCalls kRegistry{
    [](const std::string&) -> LONG { return ERROR_SUCCESS; },
    [](const std::string&, bool, DWORD*) -> LONG { return ERROR_SUCCESS; },
    [](const std::string&, bool) -> LONG { return ERROR_SUCCESS; },
    [](const std::string&, DWORD, std::string*) -> LONG { return ERROR_NO_MORE_ITEMS; },
    [](const std::string&, const std::string&, DWORD, std::string_view) -> LONG {
      return ERROR_SUCCESS;
    },
    [](const std::string&, const std::string&, DWORD* type, std::string* data) -> LONG {
      *type = REG_BINARY;
      data->assign(kMaxValue, 'v');
      return ERROR_SUCCESS;
    },
    [](const std::string&, DWORD, std::string*, DWORD*, std::string*) -> LONG {
      return ERROR_NO_MORE_ITEMS;
    },
    [](const std::string&, const std::string&) -> LONG { return ERROR_SUCCESS; },
    [](const std::string&) -> LONG { return ERROR_SUCCESS; },
};

// A client on one end of a socket pair, served on the other.
class Client {
 public:
  explicit Client(const ClientLimits& limits) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    fd_ = fds[0];
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    server_ = std::thread([this, fd = fds[1], limits] {
      ServeClient(fd, &kCalls, &kRegistry, limits);
      served_ = true;
    });
  }
  ~Client() {
    ::shutdown(fd_, SHUT_RDWR);
    server_.join();
    ::close(fd_);
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  template <class Message>
  void Send(const Message& message, ULONG sequence) {
    Send(EncodeFrame(message, sequence, 0));
  }
  void Greet() {
    hello_request hello;
    hello.version = kProtocolVersion;
    Send(hello, 1);
    EXPECT_EQ(Receive().kind, static_cast<USHORT>(Kind::hello));
  }
  FrameHeader Receive() {
    FrameHeader header{};
    std::string body;
    bool malformed = false;
    ReceiveLimits limits;
    limits.first_byte_by = std::chrono::steady_clock::now() + 5s;
    EXPECT_TRUE(ReceiveFrame(fd_, false, &header, &body, &malformed, limits));
    return header;
  }
  // Whether the server let the client go within a generous time.
  bool Dropped() {
    for (int tries = 0; tries < 500 && !served_; ++tries) {
      std::this_thread::sleep_for(10ms);
    }
    return served_;
  }
  int fd() const { return fd_; }
  // Whether bytes wait in the client's socket (within a generous time).
  bool Unread() {
    int waiting = 0;
    for (int tries = 0; tries < 500 && waiting == 0; ++tries) {
      ::ioctl(fd_, FIONREAD, &waiting);
      if (waiting == 0) std::this_thread::sleep_for(10ms);
    }
    return waiting > 0;
  }

 private:
  int fd_ = -1;
  std::atomic<bool> served_{false};
  std::thread server_;
};

TEST(ClientLoop, ACompletionNeverWaitsForAClientThatDoesNotRead) {
  ClientLimits limits;
  limits.drain = 500ms;
  Client client(limits);
  client.Greet();
  open_request open;
  open.data = "\\\\.\\COM5";
  client.Send(open, 2);
  ASSERT_EQ(client.Receive().kind, static_cast<USHORT>(Kind::open));
  device_control_request control;
  control.file = 1;
  control.request = 7;
  client.Send(control, 3);
  reg_query_value_request query;
  query.path_length = 3;
  query.data = "KeyBig";
  client.Send(query, 4);
  // The reply fills the socket; the client reads nothing more.
  EXPECT_TRUE(client.Unread()) << "the server wrote the client nothing";

  const auto start = std::chrono::steady_clock::now();
  CompleteHeld();
  const auto waited = std::chrono::steady_clock::now() - start;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(waited).count();
  ::testing::Test::RecordProperty("completion_wait_us", std::to_string(micros));
  std::printf("completion for a client that does not read took %lld us\n",
              static_cast<long long>(micros));
  EXPECT_LT(waited, 1s);
  EXPECT_TRUE(client.Dropped());
}

TEST(ClientLoop, SilenceEndsOnlyAClientThatHasNotGreetedOrStoppedInsideAFrame) {
  ClientLimits limits;
  limits.handshake = 100ms;
  limits.frame = 100ms;
  Client silent(limits);
  Client waiting(limits);
  Client torn(limits);
  waiting.Greet();
  torn.Greet();
  torn.Send(std::string(5, '\0'));  // part of a header
  EXPECT_TRUE(silent.Dropped());
  EXPECT_TRUE(torn.Dropped());
  std::this_thread::sleep_for(300ms);
  open_request open;
  open.data = "\\\\.\\COM5";
  waiting.Send(open, 2);
  EXPECT_EQ(waiting.Receive().kind, static_cast<USHORT>(Kind::open));
}

}  // namespace
}  // namespace machine
