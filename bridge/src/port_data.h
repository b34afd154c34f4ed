// Port data records on the bridge side: queueing one port's bytes as CAN
// frames on its channel.
#pragma once

#include "service_state.h"

#include <common/qelvcan_ioctl.h>

// Port thread, with the map lock held shared: queues the bytes as frames on
// the port's channel; bytes for an unmapped port are dropped. TxBytes counts
// every byte handed over.
void QueuePortData(ServiceState& state, USHORT portNo, const BYTE* bytes, DWORD length);
