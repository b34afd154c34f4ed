// Internal to the platform layer: this process's connection to the machine
// server, over which the substrate's boundary table is carried. Requests
// with a reply wait for it; read, write and device control requests are
// posted and end with a completion event, which the connection's reader
// thread hands to the completion the request was posted with. A call that
// watches for its reply reads the socket itself for a short while, so a
// quick reply costs no wake-up of the reader thread and hand-over.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "machine_protocol/protocol.h"
#include "win32/machine_bus.h"
#include "win32/substrate_calls.h"

namespace win32 {

class MachineConnection {
 public:
  // The process's connection, made on first use (starting the server from
  // the program folder when none answers) and made again when the server
  // has gone, so the next request reaches a newly started server. A forked
  // child never uses its parent's connection: it makes its own. Null when
  // no server can be reached. Never destroyed: handles closed at process
  // exit still use it.
  static MachineConnection* Instance();
  // The connection of `generation` while it is still the process's
  // connection (lost or not), without reconnecting; else null. What a
  // handle made on an earlier connection uses: it fails, it never reaches
  // a server that does not know it.
  static MachineConnection* Of(ULONG generation);
  // Which connection of the process this is (1, 2, ...).
  ULONG generation() const { return generation_; }
  // Whether its server is gone; WaitLost waits at most `ms` for that.
  bool IsLost() const { return lost_flag_.load(std::memory_order_acquire); }
  bool WaitLost(unsigned ms);

  // How a call waits for its reply: watching the socket itself first (what
  // the server answers at once), or asleep at once (a caller whose watch
  // would hold a processor that others need to make its reply).
  enum class Wait { kWatch, kSleep };

  // Sends a request and waits for its reply, which `reply` then holds (its
  // data viewing `storage`). False once the connection is lost.
  template <class Request, class Reply>
  bool Call(const Request& request, Reply* reply, std::string* storage,
            Wait wait = Wait::kWatch) {
    return Exchange(machine_protocol::EncodeFrame(request, 0, 0), storage, wait) &&
           machine_protocol::DecodeBody(*storage, reply);
  }

  // Posts a request that ends with a completion event: `completion` runs
  // once, with the request's outcome, on the reader thread (or on this
  // thread with a failure status when the connection is lost).
  template <class Request>
  void Post(const Request& request, SubstrateCompletion completion, void* context) {
    Expect(request.request, completion, context);
    Send(machine_protocol::EncodeFrame(request, 0, 0));
  }

  // Posts a request that has no answer.
  template <class Request>
  void Post(const Request& request) {
    Send(machine_protocol::EncodeFrame(request, 0, 0));
  }

  ULONGLONG NewRequestId() { return next_request_.fetch_add(1, std::memory_order_relaxed); }

  // Bus nodes: a node's bus_frames events go to the receiver registered
  // under its number. AddReceiver is false once the connection is lost.
  ULONG NewNodeId() { return next_node_.fetch_add(1, std::memory_order_relaxed); }
  bool AddReceiver(ULONG node, std::shared_ptr<MachineBusReceiver> receiver);
  void RemoveReceiver(ULONG node);

 private:
  MachineConnection(int fd, ULONG generation) : fd_(fd), generation_(generation) {}

  // Room a call makes for its reply: enough for any reply but a listing.
  static constexpr size_t kReplyRoom = 256;
  struct Waiter {
    bool done = false;
    bool ok = false;
    std::string* body = nullptr;
  };

  // How long a watching call reads the socket itself before it sleeps:
  // about what a reply takes when the server's thread has to wake for it.
  static constexpr auto kWatch = std::chrono::microseconds(60);

  static void AfterForkInChild();
  bool Exchange(std::string frame, std::string* body, Wait wait);
  // Reads the socket for the reply of `waiter` until it came or the watch
  // ran out; leaves the rest to the reader thread.
  void Watch(const Waiter& waiter);
  void Expect(ULONGLONG request, SubstrateCompletion completion, void* context);
  void Send(const std::string& frame);
  void ReaderLoop();
  // With the read turn held: reads up to `most` of the frames waiting on
  // the socket and hands each out. False at the end of the stream or on a
  // malformed frame.
  bool ReadWaiting(int fd, std::string* body, int most);
  void Dispatch(const machine_protocol::FrameHeader& header, std::string_view body);
  void OnCompletion(std::string_view body);
  void OnBusFrames(std::string_view body);
  // The server is gone: every waiting call fails, every posted request
  // completes with a failure status.
  void Lost();

  // Changed under send_mutex_ and read_mutex_ once the reader thread runs;
  // -1 when closed.
  int fd_;
  const ULONG generation_;
  std::atomic<bool> lost_flag_{false};  // set with lost_; read without the lock
  std::mutex send_mutex_;
  // The read turn: held from a frame's first byte to its hand-out, by the
  // reader thread or a watching call, so frames are read whole and handed
  // out in the order they came.
  std::mutex read_mutex_;
  std::mutex mutex_;  // guards the members below
  std::condition_variable answered_;
  std::map<ULONG, Waiter*> waiters_;  // each removed by its own caller, once answered
  // Posted requests awaiting their completion. A flat list whose storage
  // is kept: its entries are made on the posting threads and ended on the
  // reader thread, and allocations that cross threads like that spread the
  // heap of a busy process.
  struct Expected {
    ULONGLONG request;
    SubstrateCompletion completion;
    void* context;
  };
  std::vector<Expected> expected_;
  std::map<ULONG, std::shared_ptr<MachineBusReceiver>> receivers_;
  std::vector<MachineBusFrame> bus_frames_;  // under the read turn: reused per bus_frames event
  ULONG next_sequence_ = 1;
  bool lost_ = false;
  std::atomic<ULONGLONG> next_request_{1};
  std::atomic<ULONG> next_node_{1};
};

// Connects to the machine server of the machine state folder, starting it
// from the program folder when none answers, and greets it. -1 when no
// server can be reached.
int ConnectToMachine();

}  // namespace win32
