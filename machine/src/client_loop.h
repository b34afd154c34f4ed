// One connected client of the machine server: its frames are received,
// checked against the request table and run by its Session until it goes
// away or breaks the protocol; then everything it held is released.
#pragma once

#include <chrono>
#include <cstddef>

#include <machine_protocol/protocol.h>
#include "win32/machine_registry.h"
#include "win32/substrate_calls.h"

namespace machine {

// The server speaks the machine protocol; its names are used as the server's own.
using namespace machine_protocol;

// What one client may hold of the server's time and memory.
struct ClientLimits {
  // From the connect to the end of the client's hello.
  std::chrono::milliseconds handshake{10'000};
  // From the first byte of a later frame to its last; between frames a
  // client may be silent as long as it likes (it waits for its requests).
  std::chrono::milliseconds frame{30'000};
  // Frames queued for the client: its own threads wait beyond the first
  // figure; a completion that would pass the second drops the client.
  size_t queue_wait_bytes = 1u << 20;
  size_t queue_cap_bytes = 4 * static_cast<size_t>(MaxBody());
  // A frame first in line for the client must be written within this.
  std::chrono::milliseconds drain{10'000};
};

// Runs on the client's own thread; returns once the client is gone and
// released. Takes ownership of `fd`.
void ServeClient(int fd, const SubstrateCalls* calls, const MachineRegistryCalls* registry,
                 const ClientLimits& limits = {});

}  // namespace machine
