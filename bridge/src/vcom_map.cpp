// The service's port map operations: add, delete, modify, reset, count, list.
#include "vcom.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

// legacy is set when the high bit of GetVersion() is set, and the service channel is built with
// that flag.
CVCom::CVCom(bool runPortThread)
    : state(std::make_shared<ServiceState>()),
      runPortThread(runPortThread),
      legacy((GetVersion() & 0x80000000u) != 0),
      channel(std::make_shared<CServiceChannel>(legacy)) {}

int CVCom::Add(const VComMapItem* items, int count) {
  std::unique_lock guard(state->mapLock);
  return AddLocked(items, count);
}

int CVCom::Delete(const VComMapItem* items, int count) {
  std::unique_lock guard(state->mapLock);
  return DeleteLocked(items, count);
}

int CVCom::Reset() {
  std::unique_lock guard(state->mapLock);
  ResetLocked();
  return 1;
}

// Each route key gets one manager, made on first use and appended to routeList, which keeps
// creation order and owns it; routeMap holds a non-owning pointer. Items go to their managers one
// at a time, and a count of 0 or below adds nothing.
int CVCom::AddLocked(const VComMapItem* items, int count) {
  for (int i = 0; i < count; ++i) {
    const VComMapItem& item = items[i];
    const RouteKey key = MakeRouteKey(item);
    auto found = routeMap.find(key);
    if (found == routeMap.end()) {
      auto route = std::make_shared<CCANRouteMgr>(item, state);
      found = routeMap.emplace(key, route.get()).first;
      routeList.push_back(std::move(route));
    }
    found->second->AddPorts(&item, 1);
  }
  return 1;
}

int CVCom::DeleteLocked(const VComMapItem* items, int count) {
  for (int i = 0; i < count; ++i) {
    // The item may be one of our own records, released by RemovePorts.
    const VComMapItem item = items[i];
    const RouteKey key = MakeRouteKey(item);
    const auto found = routeMap.find(key);
    if (found == routeMap.end()) {
      continue;
    }
    found->second->RemovePorts(&item, 1);
    // A manager left with no ports is stopped and dropped at once.
    if (found->second->PortCount() == 0) {
      DestroyRoute(key);
    }
  }
  return 1;
}

int CVCom::Modify(const VComMapItem& item) {
  std::unique_lock guard(state->mapLock);
  const VComMapItem copy = item;  // item may be the record that Delete releases
  if (_tagVComInfo* record = FindPort(copy.PortNo)) {
    // The delete uses the stored record's values, so it reaches the manager of the port's current
    // channel rather than the one the new item names.
    const VComMapItem stored = *record;
    DeleteLocked(&stored, 1);
  }
  return AddLocked(&copy, 1);
}

// key must be in routeMap. The manager is stopped before its ports are removed, and the erase from
// routeList drops the owning pointer last, so route is not used after it.
void CVCom::DestroyRoute(RouteKey key) {
  const auto found = routeMap.find(key);
  CCANRouteMgr* route = found->second;
  route->Stop();
  route->RemoveAllPorts();
  routeMap.erase(found);
  std::erase_if(routeList, [route](const auto& owned) { return owned.get() == route; });
}

// Every manager is stopped and emptied before the owning list and the lookup map are cleared.
void CVCom::ResetLocked() {
  for (const auto& route : routeList) {
    route->Stop();
    route->RemoveAllPorts();
  }
  routeList.clear();
  routeMap.clear();
}

// The total is summed over the managers without taking the map lock.
int CVCom::Count() const {
  int total = 0;
  for (const auto& route : routeList) {
    total += route->PortCount();
  }
  return total;
}

// With no ports the array has length 0 but is still a new[] result that the caller must delete[].
// Its entries point at records held by the managers.
VComMapItem** CVCom::List(int& length) const {
  length = Count();
  auto** records = new VComMapItem*[static_cast<size_t>(length)];
  int next = 0;
  for (const auto& route : routeList) {
    for (int i = 0; i < route->PortCount(); ++i) {
      records[next++] = route->Port(i);
    }
  }
  return records;
}

// The lookup takes no lock of its own; Modify calls it while holding mapLock exclusively.
_tagVComInfo* CVCom::FindPort(USHORT portNo) const {
  const auto found = state->portMap.find(portNo);
  return found == state->portMap.end() ? nullptr : found->second;
}
