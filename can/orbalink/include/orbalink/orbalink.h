// The CAN interface library Orbalink: the eight VCI_* functions with C
// linkage. A channel is named by (device type, device index, CAN channel);
// a device must be opened before its channels are initialised and started.
#pragma once

#include <common/can_types.h>
#include <win32/types.h>

extern "C" {

// Opens device (type, index); reserved is the local port for type 12, else 0.
// 1 on success (also when the device is already open), 0 on failure.
DWORD VCI_OpenDevice(DWORD DevType, DWORD DevIndex, DWORD Reserved);
// Device-type specific settings (kind 0: address text, kind 1: pointer to a
// 32-bit port). 1 if the device type takes it, else 0.
DWORD VCI_SetReference(DWORD DevType, DWORD DevIndex, DWORD CANIndex, DWORD RefType,
                       PVOID pData);
// Sets the channel's bit timing, acceptance filter and mode. 1 or 0.
DWORD VCI_InitCAN(DWORD DevType, DWORD DevIndex, DWORD CANIndex,
                  const CANInitConfig* pInitConfig);
// Connects the channel to its bus. 1 or 0.
DWORD VCI_StartCAN(DWORD DevType, DWORD DevIndex, DWORD CANIndex);
// Queues up to Len frames for transmission; returns how many were accepted
// (frames that do not fit the transmit queue, and any frame after an invalid
// one, are not), -1 if the channel is not open.
LONG VCI_Transmit(DWORD DevType, DWORD DevIndex, DWORD CANIndex, const CANFrame* pSend,
                  ULONG Len);
// Number of received frames waiting, -1 if the channel is not open.
LONG VCI_GetReceiveNum(DWORD DevType, DWORD DevIndex, DWORD CANIndex);
// Takes up to Len received frames, waiting up to WaitTime ms for the first.
// Returns the number stored, -1 if the channel is not open.
LONG VCI_Receive(DWORD DevType, DWORD DevIndex, DWORD CANIndex, CANFrame* pReceive,
                 ULONG Len, INT WaitTime);
// Closes the device and all its channels. 1, or 0 if it was not open.
DWORD VCI_CloseDevice(DWORD DevType, DWORD DevIndex);

}  // extern "C"
