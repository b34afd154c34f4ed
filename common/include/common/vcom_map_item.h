// VComMapItem: one mapping of a virtual COM port to a CAN channel, shared by
// the manager and the bridge (the manager reads the bridge's records through
// pointers to this type while the service runs).
#pragma once

#include <win32/types.h>

#include <atomic>
#include <string>

struct VComMapItem {
  USHORT PortNo = 0;   // COM number, 1..2047; also the CAN identifier of the port's frames
  BYTE DevType = 0;    // CAN device type code as passed to VCI_OpenDevice; 12 = Ferrox converter,
                       // 0x40 = SocketCAN interface, 0x41 = SLCAN adapter
  BYTE DevIndex = 0;   // index of the device among devices of that type
  BYTE CANIndex = 0;   // CAN channel on the device
  // Byte counters: written by the bridge's port thread, read by the manager's
  // display timer at the same time; relaxed atomics so no read is torn.
  std::atomic<LONGLONG> TxBytes{0};  // bytes of the port the CAN library took for the bus
  std::atomic<LONGLONG> RxBytes{0};  // bytes received from the CAN bus for the port
  // Frames the port's channel received that reached no port (a remote
  // frame, an identifier that is no mapped COM number, more than 8 bytes
  // claimed): the channel's count, the same in every record of the channel.
  std::atomic<LONGLONG> PassedOver{0};
  std::string Desc;    // free description
  std::string IPAddr;  // address of a Ferrox device (type 12)
  DWORD DevPort = 0;   // port on the Ferrox device
  DWORD LocalPort = 0; // local port used when opening a Ferrox device
  // Network interface (type 0x40, "can0") or tty device (type 0x41,
  // "/dev/ttyACM0") of the channel; empty: the machine's interfaces.ini.
  std::string DevName;

  VComMapItem() = default;
  VComMapItem(const VComMapItem& other) { *this = other; }
  VComMapItem& operator=(const VComMapItem& other) {
    PortNo = other.PortNo;
    DevType = other.DevType;
    DevIndex = other.DevIndex;
    CANIndex = other.CANIndex;
    TxBytes.store(other.TxBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
    RxBytes.store(other.RxBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
    PassedOver.store(other.PassedOver.load(std::memory_order_relaxed), std::memory_order_relaxed);
    Desc = other.Desc;
    IPAddr = other.IPAddr;
    DevPort = other.DevPort;
    LocalPort = other.LocalPort;
    DevName = other.DevName;
    return *this;
  }
  ~VComMapItem() = default;
};
