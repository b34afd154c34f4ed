// CPortThread: moves port data between the driver and the CAN side while the
// service runs. Each cycle polls the driver for the bytes applications wrote
// (queued as frames on their ports), collects the frames every channel
// received, pushes them to the driver as port data records, and sleeps 1 ms.
//
// Started and stopped by CVCom on the caller's thread. The thread holds
// shared references to everything it uses, so a thread that Stop gave up
// waiting for keeps its buffers, routes, state and channel alive until it ends.
#pragma once

#include "can_route_mgr.h"
#include "service_channel.h"
#include "service_state.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CPortThread : public std::enable_shared_from_this<CPortThread> {
 public:
  static constexpr DWORD kInputSize = 200000;
  static constexpr int kOutputSize = 262144;

  using Routes = std::vector<std::shared_ptr<CCANRouteMgr>>;

  CPortThread(std::shared_ptr<ServiceState> state, Routes routes,
              std::shared_ptr<CServiceChannel> channel);
  ~CPortThread();

  void Start();
  // Clears the running flag and waits up to 3000 ms; whether the thread ended.
  bool Stop();
  bool Ended();

 private:
  void Run();
  DWORD ReadPortData(BYTE* buffer, DWORD size);
  bool WritePortData(BYTE* records, DWORD length);
  void QueueRecords(const BYTE* records, DWORD size);

  const std::shared_ptr<ServiceState> state;
  const Routes routes;  // the route list as it was at Start
  const std::shared_ptr<CServiceChannel> channel;
  std::atomic<bool> running{false};
  std::thread thread;
  std::mutex endLock;
  std::condition_variable endWake;
  bool ended = true;
};
