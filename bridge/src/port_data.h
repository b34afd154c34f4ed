// Port data records on the bridge side: queueing one port's bytes as CAN
// frames on its channel, and the room table that keeps POLL from handing
// over more than the ports' frame queues can take.
#pragma once

#include "service_state.h"

#include <common/qelvcan_ioctl.h>

#include <vector>

// Port thread, with the map lock held shared: queues the bytes as frames on
// the port's channel (and has FillPollRooms look at the port again); bytes
// for an unmapped port are dropped. The caller then has the channels send
// them (CCANRouteMgr::SendQueued), which counts them in TxBytes once the
// library took their frames.
void QueuePortData(ServiceState& state, USHORT portNo, const BYTE* bytes, DWORD length);

// Port thread, with the map lock held shared: POLL's room table, one entry
// per COM number from 1 to the highest mapped one. A mapped port may give as
// many bytes as its frame queue has room for in whole frames; an unmapped
// one (its bytes are dropped) any number.
// An empty table is filled from the whole map; a table filled before is
// brought up to date for the ports with work only (queued to since, or
// short of a whole queue then): the others' queues are whole and stay so
// until the port thread queues to them. So a table lives as long as the map
// is unchanged, which the port thread's is (the map changes only while the
// service is stopped, and each run starts with an empty table).
void FillPollRooms(ServiceState& state, std::vector<ULONG>& rooms);
