// CVCom: the bridge service. It owns the route managers (one per CAN channel
// in use, in creation order), the port map shared with them, and the service
// parameters; the exports of lvbridge forward to the one instance.
//
// Every operation runs on the caller's thread and takes no lock; map edits
// are allowed only while the service is stopped. QueuePortData runs on the
// port thread while the service runs.
#pragma once

#include "can_route_mgr.h"
#include "route_key.h"
#include "service_state.h"

#include <common/vcom_map_item.h>

#include <memory>
#include <unordered_map>
#include <vector>

class CVCom {
 public:
  CVCom();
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

  // Port thread: queues the bytes of one port data record as frames on the
  // port's channel; bytes for an unmapped port are dropped.
  void QueuePortData(USHORT portNo, const BYTE* bytes, DWORD length);

  const std::vector<std::shared_ptr<CCANRouteMgr>>& Routes() const { return routeList; }
  _tagVComInfo* FindPort(USHORT portNo) const;

 private:
  void DestroyRoute(RouteKey key);

  std::shared_ptr<ServiceState> state;
  std::vector<std::shared_ptr<CCANRouteMgr>> routeList;  // owns; creation order
  std::unordered_map<RouteKey, CCANRouteMgr*> routeMap;
  bool running = false;
};
