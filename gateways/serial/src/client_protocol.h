// What a session's client speaks: plain bytes with terminal packets (the
// pseudo-terminal) or telnet with the COM-PORT-OPTION (RFC 2217). A protocol
// turns the client's input into port data and port work, and port data into
// the client's wire form. All calls come from the session's client thread,
// except EncodeForClient, WatchesStatus, PortStatus and PortClosed, which the
// port thread calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "serial/serial_device.h"

namespace serial {

// Work run on the port thread, in order with other work and ahead of data
// still queued for the port (as a terminal's settings apply at once to a
// UART with output in its buffer); what it returns is sent to the client as
// control bytes.
using PortWork = std::function<std::string(SerialDevice&)>;

// Where a protocol puts what it decoded (client thread).
class ClientSink {
 public:
  virtual ~ClientSink() = default;
  virtual void ToPort(const uint8_t* bytes, size_t count) = 0;
  virtual void Work(PortWork work) = 0;
  // Control bytes for the client, ahead of nothing else already queued.
  virtual void Reply(std::string bytes) = 0;
  // A flow-control character (START or STOP) for the port ahead of queued
  // data, also while the output is held, as a UART sends tcflow's.
  virtual void Immediate(uint8_t byte) = 0;
  // Data from the client not yet written to the port is discarded.
  virtual void DropToPort() = 0;
  // Port data not yet sent to the client is discarded.
  virtual void DropToClient() = 0;
  // Sending to the client stops (true) or goes on (false).
  virtual void Suspend(bool suspended) = 0;
};

class ClientProtocol {
 public:
  virtual ~ClientProtocol() = default;
  // Called once before the first input: the greeting and the first work.
  virtual void Start(ClientSink& sink) = 0;
  // One read's worth of client input (a terminal reads one packet a time).
  virtual void FromClient(const uint8_t* bytes, size_t count, ClientSink& sink) = 0;
  // How long the client thread may wait for input before it calls Idle
  // (ms; -1: no limit), and what the protocol does then (client thread).
  virtual int IdleMs() const { return -1; }
  virtual void Idle(ClientSink&) {}
  // Appends port data in the client's wire form (port thread).
  virtual void EncodeForClient(const uint8_t* bytes, size_t count, std::string& out) = 0;
  // Whether PortStatus may have something to do now (port thread): the
  // session looks at the port's status only while it does, so a port whose
  // client wants nothing of it costs nothing while nothing moves.
  virtual bool WatchesStatus() const = 0;
  // Whether the client is read on while its data waits for the port, up to
  // Session::kReadAhead more, so that its commands behind that data run
  // (an RFC 2217 client). A terminal is not: its program's tcdrain must
  // wait for the port, and its settings come ahead of its data anyway.
  virtual bool ReadsAhead() const = 0;
  // The port's status, looked at now and then while WatchesStatus (port
  // thread); what it returns is sent to the client as control bytes.
  virtual std::string PortStatus(const SERIAL_STATUS& status) = 0;
  // Whether the client's data must wait (port thread): an XOFF came from
  // the port. Immediate characters still go.
  virtual bool HoldsOutput() const { return false; }
  // The session has closed the port (port thread).
  virtual void PortClosed() {}
};

}  // namespace serial
