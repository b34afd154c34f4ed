// Route manager construction and its port list.
#include "can_route_mgr.h"

#include <algorithm>
#include <utility>

CCANRouteMgr::CCANRouteMgr(const VComMapItem& item, std::shared_ptr<ServiceState> serviceState)
    : DevType(item.DevType),
      DevIndex(item.DevIndex),
      CANIndex(item.CANIndex),
      IPAddr(item.IPAddr),
      DevPort(item.DevPort),
      LocalPort(item.LocalPort),
      DevName(item.DevName),
      state(std::move(serviceState)) {}

CCANRouteMgr::~CCANRouteMgr() {
  if (sendThread.joinable()) {
    // The last reference may be the send thread's own, dropped as it ends.
    if (sendThread.get_id() == std::this_thread::get_id()) {
      sendThread.detach();
    } else {
      sendThread.join();
    }
  }
}

void CCANRouteMgr::AddPorts(const VComMapItem* items, int count) {
  for (int i = 0; i < count; ++i) {
    const VComMapItem& item = items[i];
    auto& portMap = state->portMap;
    // The lookup is by COM number in the service-wide map, so a port already held by any channel
    // is never added a second time.
    if (const auto found = portMap.find(item.PortNo); found != portMap.end()) {
      // Already mapped: updated in place, it stays on the channel that holds it.
      static_cast<VComMapItem&>(*found->second) = item;
      continue;
    }
    auto record = std::make_shared<_tagVComInfo>();
    static_cast<VComMapItem&>(*record) = item;
    // A new record starts with no bytes counted and with the channel's current passed-over total,
    // matching what CountPassedOver stored in the other ports.
    record->TxBytes.store(0, std::memory_order_relaxed);
    record->RxBytes.store(0, std::memory_order_relaxed);
    record->PassedOver.store(passedOver.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // Sharing the channel's wake object lets frames queued on this port reach this channel's send
    // thread.
    record->sendWake = sendWakeup;
    // The map keeps a plain pointer while ports owns the record, so each removal below erases both
    // together.
    portMap.emplace(item.PortNo, record.get());
    ports.push_back(std::move(record));
  }
}

void CCANRouteMgr::RemovePorts(const VComMapItem* items, int count) {
  for (int i = 0; i < count; ++i) {
    const USHORT portNo = items[i].PortNo;
    const auto found = std::find_if(ports.begin(), ports.end(),
                                    [portNo](const auto& port) { return port->PortNo == portNo; });
    // A number this channel does not hold is skipped, leaving a port of another channel mapped.
    if (found == ports.end()) {
      continue;
    }
    state->portMap.erase(portNo);
    ports.erase(found);
  }
}

void CCANRouteMgr::RemoveAllPorts() {
  for (const auto& port : ports) {
    state->portMap.erase(port->PortNo);
  }
  ports.clear();
}
