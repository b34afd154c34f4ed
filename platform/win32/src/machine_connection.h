// Internal to the platform layer: this process's connection to the machine
// server, over which the substrate's boundary table is carried. Requests
// with a reply wait for it; read, write and device control requests are
// posted and end with a completion event, which the connection's reader
// thread hands to the completion the request was posted with.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "machine/protocol.h"
#include "win32/substrate_calls.h"

namespace win32 {

class MachineConnection {
 public:
  // The process's connection, made on first use (starting the server from
  // the program folder when none answers); null when no server can be
  // reached. Never destroyed: handles closed at process exit still use it.
  static MachineConnection* Instance();

  // Sends a request and waits for its reply, which `reply` then holds (its
  // data viewing `storage`). False once the connection is lost.
  template <class Request, class Reply>
  bool Call(const Request& request, Reply* reply, std::string* storage) {
    return Exchange(machine::EncodeFrame(request, 0, 0), storage) &&
           machine::DecodeBody(*storage, reply);
  }

  // Posts a request that ends with a completion event: `completion` runs
  // once, with the request's outcome, on the reader thread (or on this
  // thread with a failure status when the connection is lost).
  template <class Request>
  void Post(const Request& request, SubstrateCompletion completion, void* context) {
    Expect(request.request, completion, context);
    Send(machine::EncodeFrame(request, 0, 0));
  }

  // Posts a request that has no answer.
  template <class Request>
  void Post(const Request& request) {
    Send(machine::EncodeFrame(request, 0, 0));
  }

  ULONGLONG NewRequestId() { return next_request_.fetch_add(1, std::memory_order_relaxed); }

 private:
  explicit MachineConnection(int fd) : fd_(fd) {}

  struct Waiter {
    bool done = false;
    bool ok = false;
    std::string* body = nullptr;
  };

  bool Exchange(std::string frame, std::string* body);
  void Expect(ULONGLONG request, SubstrateCompletion completion, void* context);
  void Send(const std::string& frame);
  void ReaderLoop();
  void OnCompletion(std::string_view body);
  // The server is gone: every waiting call fails, every posted request
  // completes with a failure status.
  void Lost();

  const int fd_;
  std::mutex send_mutex_;
  std::mutex mutex_;  // guards the members below
  std::condition_variable answered_;
  std::map<ULONG, Waiter*> waiters_;
  std::map<ULONGLONG, std::pair<SubstrateCompletion, void*>> expected_;
  ULONG next_sequence_ = 1;
  bool lost_ = false;
  std::atomic<ULONGLONG> next_request_{1};
};

// Connects to the machine server of the machine state folder, starting it
// from the program folder when none answers, and greets it. -1 when no
// server can be reached.
int ConnectToMachine();

}  // namespace win32
