// Device open counts: how many started channels each CAN device (device type,
// device index) has, so that a device with several channels is opened at the
// first start and closed after the last stop. Every type and index has its
// own count, whatever their values. Changed only by route manager Start and
// Stop, on the caller's thread.
#pragma once

#include <win32/types.h>

unsigned& DeviceOpenCount(BYTE devType, BYTE devIndex);
