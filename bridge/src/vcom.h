// CVCom: the bridge service. It owns the route managers (one per CAN channel
// in use, in creation order), the port map shared with them, and the service
// parameters; the exports of lvbridge forward to the one instance.
//
// Every operation runs on the caller's thread; map edits are made while the
// service is stopped, under the map lock that the port thread takes shared.
// The service channel to the driver is opened on first need by the
// installation operations and shared with the port thread.
#pragma once

#include "can_route_mgr.h"
#include "port_thread.h"
#include "route_key.h"
#include "service_channel.h"
#include "service_state.h"

#include <common/vcom_map_item.h>

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

class CVCom {
 public:
  // Without the port thread, Start runs the CAN side alone: tests of that
  // side drive QueuePortData and ReceiveFrames themselves.
  explicit CVCom(bool runPortThread = true);
  virtual ~CVCom();
  CVCom(const CVCom&) = delete;
  CVCom& operator=(const CVCom&) = delete;

  // Port map; each returns 1.
  int Add(const VComMapItem* items, int count);
  int Delete(const VComMapItem* items, int count);
  int Modify(const VComMapItem& item);
  int Reset();
  int Count() const;
  // New array of pointers to the records (route-list order, then port
  // order); the caller releases it with delete[].
  VComMapItem** List(int& length) const;

  // Service: 1 if started (or already running), 0 if a channel failed.
  int Start(DWORD p1, DWORD p2, DWORD p3);
  int Stop();
  bool IsRunning() const { return running; }

  // Queues the bytes of one port data record as frames on the port's
  // channel and sends them as far as its cycle has room, as the port thread
  // does; bytes for an unmapped port are dropped.
  void QueuePortData(USHORT portNo, const BYTE* bytes, DWORD length);

  // Installation of port devices and COM names (see installation.cpp).
  int InstallDriver(int count, int first);
  int GetInsDriverCount();
  int InstallVCom(const DWORD* ports, int count, DWORD* list, int* listLen);

  const std::vector<std::shared_ptr<CCANRouteMgr>>& Routes() const { return routeList; }
  _tagVComInfo* FindPort(USHORT portNo) const;

 private:
  void DestroyRoute(RouteKey key);
  int AddLocked(const VComMapItem* items, int count);
  int DeleteLocked(const VComMapItem* items, int count);
  void ResetLocked();
  void StopRoutes();
  void RegisterLegacyPorts(const DWORD* ports, int count, const DWORD* list, int listCount);

  std::shared_ptr<ServiceState> state;
  std::vector<std::shared_ptr<CCANRouteMgr>> routeList;  // owns; creation order
  std::unordered_map<RouteKey, CCANRouteMgr*> routeMap;
  std::atomic<bool> running{false};
  const bool runPortThread;
  const bool legacy;  // the 9x platform: legacy driver, registry keys and rescan
  std::shared_ptr<CServiceChannel> channel;
  std::shared_ptr<CPortThread> portThread;  // the running or last port thread
};
