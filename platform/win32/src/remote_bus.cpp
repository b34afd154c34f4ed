// The shared machine's virtual CAN buses reached through the machine server:
// joining, transmitting and leaving are requests of the machine protocol;
// received frames come as bus_frames events (see win32/machine_bus.h).
#include <algorithm>
#include <string>

#include "substrate/ntstatus.h"
#include "machine_connection.h"
#include "substrate_link.h"
#include "win32/machine_bus.h"

namespace win32 {
namespace {

// A node handle carries the connection's generation above the node's number.
MachineBusNode HandleOf(const MachineConnection& connection, ULONG node) {
  return static_cast<MachineBusNode>(connection.generation()) << 32 | node;
}
ULONG NumberOf(MachineBusNode node) { return static_cast<ULONG>(node); }
MachineConnection* ConnectionOf(MachineBusNode node) {
  return MachineConnection::Of(static_cast<ULONG>(node >> 32));
}

}  // namespace

bool MachineIsPrivate() { return UsesPrivateMachine(); }

MachineBusNode MachineBusJoin(ULONG device, ULONG channel, ULONGLONG bit_time_ns, bool paced,
                              std::shared_ptr<MachineBusReceiver> receiver) {
  MachineConnection* connection = MachineConnection::Instance();
  if (connection == nullptr) {
    return 0;
  }
  machine_protocol::bus_join_request request;
  request.node = connection->NewNodeId();
  request.device = device;
  request.channel = channel;
  request.paced = paced ? 1 : 0;
  request.bit_time = bit_time_ns;
  // Registered first: the node's first frames may follow the reply at once.
  if (!connection->AddReceiver(request.node, std::move(receiver))) {
    return 0;
  }
  machine_protocol::bus_join_reply reply;
  std::string storage;
  if (!connection->Call(request, &reply, &storage) || !NT_SUCCESS(reply.status)) {
    connection->RemoveReceiver(request.node);
    return 0;
  }
  return HandleOf(*connection, request.node);
}

LONG MachineBusTransmit(MachineBusNode node, const MachineBusFrame* frames, ULONG count) {
  MachineConnection* connection = ConnectionOf(node);
  if (connection == nullptr) {
    return 0;
  }
  LONG accepted = 0;
  while (count > 0) {
    const ULONG batch = std::min(count, machine_protocol::kMaxBusFrames);
    machine_protocol::bus_transmit_request request;
    request.node = NumberOf(node);
    request.data = std::string_view(reinterpret_cast<const char*>(frames),
                                    batch * sizeof(MachineBusFrame));
    machine_protocol::bus_transmit_reply reply;
    std::string storage;
    // The transmitting thread sleeps at once: the processors are needed by
    // the server and by the frame's receivers.
    if (!connection->Call(request, &reply, &storage, MachineConnection::Wait::kSleep) ||
        reply.accepted < 0) {
      break;
    }
    accepted += reply.accepted;
    if (static_cast<ULONG>(reply.accepted) < batch) {
      break;
    }
    frames += batch;
    count -= batch;
  }
  return accepted;
}

void MachineBusLeave(MachineBusNode node) {
  MachineConnection* connection = ConnectionOf(node);
  if (connection == nullptr) {
    return;
  }
  connection->RemoveReceiver(NumberOf(node));
  machine_protocol::bus_leave_request request;
  request.node = NumberOf(node);
  connection->Post(request);
}

}  // namespace win32
