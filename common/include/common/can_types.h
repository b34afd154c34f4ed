// Frame and channel-initialisation records exchanged with the CAN interface
// library Orbalink, with their exact layouts (24 and 16 bytes).
#pragma once

#include <win32/types.h>

#include <cstddef>

// One CAN frame, as Orbalink transmits and receives it.
struct CANFrame {
  ULONG id;          // CAN identifier (11 bits when standard, 29 when extended)
  ULONG timestamp;   // set by the library on receive
  BYTE time_valid;   // set by the library on receive: 1 if timestamp is valid
  BYTE send_type;    // transmission kind; the bridge always uses 0
  BYTE remote;       // 0 = data frame, 1 = remote frame
  BYTE extended;     // 0 = standard (11-bit) identifier, 1 = extended (29-bit)
  BYTE length;       // number of data bytes, 0..8
  BYTE data[8];
  BYTE reserved[3];
};

static_assert(sizeof(CANFrame) == 24);
static_assert(offsetof(CANFrame, id) == 0);
static_assert(offsetof(CANFrame, timestamp) == 4);
static_assert(offsetof(CANFrame, time_valid) == 8);
static_assert(offsetof(CANFrame, send_type) == 9);
static_assert(offsetof(CANFrame, remote) == 10);
static_assert(offsetof(CANFrame, extended) == 11);
static_assert(offsetof(CANFrame, length) == 12);
static_assert(offsetof(CANFrame, data) == 13);
static_assert(offsetof(CANFrame, reserved) == 21);

// Channel initialisation passed to VCI_InitCAN.
struct CANInitConfig {
  ULONG AccCode;   // acceptance code
  ULONG AccMask;   // acceptance mask; 0xFFFFFFFF accepts every identifier
  ULONG Reserved;
  BYTE Filter;
  BYTE Timing0;    // bus timing register 0 (prescaler, jump width)
  BYTE Timing1;    // bus timing register 1 (segments, sampling)
  BYTE Mode;       // 0 = normal operation
};

static_assert(sizeof(CANInitConfig) == 16);
static_assert(offsetof(CANInitConfig, AccCode) == 0);
static_assert(offsetof(CANInitConfig, AccMask) == 4);
static_assert(offsetof(CANInitConfig, Reserved) == 8);
static_assert(offsetof(CANInitConfig, Filter) == 12);
static_assert(offsetof(CANInitConfig, Timing0) == 13);
static_assert(offsetof(CANInitConfig, Timing1) == 14);
static_assert(offsetof(CANInitConfig, Mode) == 15);
