// One client of the machine server: checks and runs its requests against
// the substrate's boundary table, owns the files it opened and the requests
// it has outstanding, and releases them when the client goes away.
//
// Threads: Handle and Shutdown run on the client's connection thread, one
// at a time; completions arrive on any thread (the substrate's, a driver's);
// each bus node of the client has a thread that sends its frames on.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <machine_protocol/protocol.h>
#include <orbalink/virtual_bus.h>
#include "win32/machine_registry.h"
#include "win32/substrate_calls.h"

namespace machine {

// The server speaks the machine protocol; its names are used as the server's own.
using namespace machine_protocol;

class Session : public std::enable_shared_from_this<Session> {
 public:
  // Queues one whole frame for the client; false when it is gone. Called
  // from any thread. `wait` is true on the client's own threads (its
  // connection thread, its bus relays), which may wait while the client is
  // behind with reading; a completion, on a driver's thread, never waits.
  using Send = std::function<bool(std::string frame, bool wait)>;

  Session(const SubstrateCalls* calls, const MachineRegistryCalls* registry, Send send)
      : calls_(calls), registry_(registry), send_(std::move(send)) {}

  // Decodes and runs one frame whose header passed HeaderIsValid. False
  // when the request breaks the protocol (a field out of range, a file or
  // request that is not this client's): the client is then dropped.
  bool Handle(const FrameHeader& header, std::string_view body);

  // The client is gone: its outstanding requests are cancelled, its files
  // get cleanup and close. Nothing is sent to it any more.
  void Shutdown();

  // The handlers, one per row of the request table.
  bool On(const hello_request& request, ULONG sequence);
  bool On(const open_request& request, ULONG sequence);
  bool On(const close_request& request, ULONG sequence);
  bool On(const read_request& request, ULONG sequence);
  bool On(const write_request& request, ULONG sequence);
  bool On(const device_control_request& request, ULONG sequence);
  bool On(const cancel_request& request, ULONG sequence);
  bool On(const list_interfaces_request& request, ULONG sequence);
  bool On(const reg_open_key_request& request, ULONG sequence);
  bool On(const reg_create_key_request& request, ULONG sequence);
  bool On(const reg_delete_key_request& request, ULONG sequence);
  bool On(const reg_enum_key_request& request, ULONG sequence);
  bool On(const reg_set_value_request& request, ULONG sequence);
  bool On(const reg_query_value_request& request, ULONG sequence);
  bool On(const reg_enum_value_request& request, ULONG sequence);
  bool On(const reg_delete_value_request& request, ULONG sequence);
  bool On(const reg_flush_key_request& request, ULONG sequence);
  bool On(const bus_join_request& request, ULONG sequence);
  bool On(const bus_transmit_request& request, ULONG sequence);
  bool On(const bus_leave_request& request, ULONG sequence);

 private:
  struct Pending {
    ULONG file;
    SubstrateFile* substrate_file;
    ULONGLONG substrate_id = 0;
    bool submitted = false;  // substrate_id is known
    bool file_open = true;   // the file has not been closed; cancel may reach it
  };

  // A node of the client on one of the machine's buses, and the thread that
  // sends the client the node's frames as soon as they are on the bus.
  struct BusLink {
    std::shared_ptr<orbalink::BusNode> node;
    std::thread relay;
  };
  void Relay(ULONG node_number, orbalink::BusNode& node);
  static void Leave(BusLink& link);

  template <class Reply>
  bool Answer(const Reply& reply, ULONG sequence) {
    send_(EncodeFrame(reply, sequence, kFlagReply), true);
    return true;
  }
  // Records a request on one of the client's files and hands it to the
  // substrate with `submit(file, completion, context)`.
  template <class SubmitCall>
  bool Submit(ULONG file, ULONGLONG request, ULONG output_length, SubmitCall submit);
  static void OnComplete(void* context, LONG status, ULONG_PTR information, const void* output);
  void Complete(ULONGLONG request, ULONG output_length, LONG status, ULONG_PTR information,
                const void* output);

  const SubstrateCalls* const calls_;
  const MachineRegistryCalls* const registry_;
  const Send send_;
  bool greeted_ = false;  // connection thread only
  std::map<ULONG, std::unique_ptr<BusLink>> nodes_;  // connection thread only
  std::mutex mutex_;      // guards everything below
  std::map<ULONG, SubstrateFile*> files_;
  ULONG next_file_ = 1;
  std::map<ULONGLONG, Pending> pending_;
  bool gone_ = false;
};

}  // namespace machine
