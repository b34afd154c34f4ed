// A stand-in COM port for the protocol tests and the fuzz target: keeps the
// settings the serial requests set and answers the reads as the qelvcan
// driver does (modem lines CTS and DSR, handflow checked, every request
// logged). Refuses a request when it is listed in `refused`.
#pragma once

#include <cstring>
#include <set>
#include <vector>

#include "serial/serial_device.h"

namespace serial::testing {

// Keeps what the set requests store and returns it to the get requests, so a test can check both
// what was sent and what a later read shows.
class FakeSerialPort : public SerialDevice {
 public:
  // Each code is logged before the refusal check, so refused requests still show in the log; a
  // refused request changes nothing and returns false, as does an unknown code.
  bool Request(ULONG code, const void* in, DWORD in_size, void* out, DWORD out_size) override {
    log.push_back(code);
    if (refused.count(code) > 0) {
      return false;
    }
    switch (code) {
      case IOCTL_SERIAL_SET_BAUD_RATE: return Store(in, in_size, baud);
      case IOCTL_SERIAL_GET_BAUD_RATE: return Give(out, out_size, baud);
      case IOCTL_SERIAL_SET_LINE_CONTROL: return Store(in, in_size, line);
      case IOCTL_SERIAL_GET_LINE_CONTROL: return Give(out, out_size, line);
      case IOCTL_SERIAL_SET_CHARS: return Store(in, in_size, chars);
      case IOCTL_SERIAL_GET_CHARS: return Give(out, out_size, chars);
      case IOCTL_SERIAL_GET_HANDFLOW: return Give(out, out_size, flow);
      case IOCTL_SERIAL_SET_HANDFLOW: return SetHandflow(in, in_size);
      case IOCTL_SERIAL_GET_MODEMSTATUS: return Give(out, out_size, modem);
      case IOCTL_SERIAL_GET_COMMSTATUS: return Give(out, out_size, status);
      case IOCTL_SERIAL_PURGE: return Store(in, in_size, last_purge);
      // Break and modem-line requests succeed but store nothing, so no DTR or RTS state is kept.
      case IOCTL_SERIAL_SET_BREAK_ON: case IOCTL_SERIAL_SET_BREAK_OFF:
      case IOCTL_SERIAL_SET_DTR: case IOCTL_SERIAL_CLR_DTR:
      case IOCTL_SERIAL_SET_RTS: case IOCTL_SERIAL_CLR_RTS:
        return true;
      default: return false;
    }
  }

  // These are the starting values the tests compare against, such as 1200 baud and 1.5 stop bits;
  // the modem status shows CTS and DSR on.
  SERIAL_BAUD_RATE baud{1200};
  SERIAL_LINE_CONTROL line{STOP_BITS_1_5, NO_PARITY, 8};
  SERIAL_CHARS chars{0, 0, 0, 0, 0x11, 0x13};
  SERIAL_HANDFLOW flow{SERIAL_DTR_CONTROL, SERIAL_RTS_CONTROL, 4096, 1024};
  ULONG modem = SERIAL_CTS_STATE | SERIAL_DSR_STATE;
  SERIAL_STATUS status{};
  ULONG last_purge = 0;
  std::set<ULONG> refused;
  std::vector<ULONG> log;

 private:
  // Needs a buffer at least the record's size; exactly sizeof record bytes are copied, and any
  // extra is ignored.
  template <class Record>
  static bool Store(const void* in, DWORD size, Record& record) {
    if (in == nullptr || size < sizeof record) return false;
    std::memcpy(&record, in, sizeof record);
    return true;
  }
  template <class Record>
  static bool Give(void* out, DWORD size, const Record& record) {
    if (out == nullptr || size < sizeof record) return false;
    std::memcpy(out, &record, sizeof record);
    return true;
  }
  // Rejects invalid control or flow bits and a DTR field with both mask bits set, leaving flow
  // unchanged.
  bool SetHandflow(const void* in, DWORD size) {
    SERIAL_HANDFLOW asked{};
    if (!Store(in, size, asked) || (asked.ControlHandShake & SERIAL_CONTROL_INVALID) ||
        (asked.FlowReplace & SERIAL_FLOW_INVALID) ||
        (asked.ControlHandShake & SERIAL_DTR_MASK) == SERIAL_DTR_MASK) {
      return false;
    }
    flow = asked;
    return true;
  }
};

}  // namespace serial::testing
