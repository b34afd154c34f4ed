// Port data records on the bridge side: walking a buffer of them, and
// queueing one port's bytes as CAN frames on its channel.
#pragma once

#include "service_state.h"

#include <common/qelvcan_ioctl.h>

// Port thread, with the map lock held shared: queues the bytes as frames on
// the port's channel; bytes for an unmapped port are dropped. TxBytes counts
// every byte handed over.
void QueuePortData(ServiceState& state, USHORT portNo, const BYTE* bytes, DWORD length);

// Calls visit(com, data, length) for each record of records[0..size), in
// order; a record whose header or data would end beyond size ends the walk.
template <typename Visit>
void ForEachPortRecord(const BYTE* records, DWORD size, Visit visit) {
  DWORD offset = 0;
  while (size - offset >= QELVCAN_PORT_DATA_HEADER) {
    const QELVCAN_PORT_DATA header = ReadPortDataHeader(records + offset);
    const DWORD dataAt = offset + QELVCAN_PORT_DATA_HEADER;
    if (header.Length > size - dataAt) {
      return;
    }
    visit(header.ComNumber, records + dataAt, header.Length);
    offset = dataAt + header.Length;
  }
}
