// CPortThread: moves port data between the driver and the CAN side while the
// service runs. The port thread polls the driver for the bytes applications
// wrote (queued as frames on their ports; no more than each port's frame
// queue has room for, the rest stays in the driver) every millisecond while
// the driver has work for it, and sleeps in the driver's wait for work while it has
// none; a write that ends the wait hands its bytes over with it. Their frames
// leave from the port thread itself while their channel's send cycle has
// room, the rest from the channel's send thread. One receive thread per CAN
// channel waits for the frames the channel
// receives and pushes them to the driver as port data records: the first
// after a pause at once, a stream once per millisecond.
//
// When the machine is lost (the service channel's requests fail with
// ERROR_DEVICE_REMOVED) the threads end by themselves: nothing can move
// until the service starts again on the next machine.
//
// Started and stopped by CVCom on the caller's thread. The threads hold
// shared references to everything they use, so threads that Stop gave up
// waiting for keep their buffers, routes, state and channel alive until
// they end.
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
  // Records of one receive: at most a header and 8 data bytes per frame.
  static constexpr int kReceiveOutputSize = CCANRouteMgr::kReceiveFrames * 14;
  static constexpr INT kReceiveWaitMs = 100;  // a receive thread's look at the running flag

  using Routes = std::vector<std::shared_ptr<CCANRouteMgr>>;

  CPortThread(std::shared_ptr<ServiceState> state, Routes routes,
              std::shared_ptr<CServiceChannel> channel);
  ~CPortThread();

  void Start();
  // Clears the running flag and waits up to 3000 ms for every thread;
  // whether they all ended.
  bool Stop();
  bool Ended();

 private:
  void Run();
  void Receive(const std::shared_ptr<CCANRouteMgr>& route);
  void ThreadEnded();
  // POLL with the room table `rooms` (not on the legacy platform).
  DWORD ReadPortData(BYTE* buffer, DWORD size, std::vector<ULONG>& rooms);
  bool WritePortData(BYTE* records, DWORD length);
  // Queues port data records as frames, under the map lock, and sends them
  // as far as their channels' cycles have room.
  void QueueRecords(const BYTE* records, DWORD size);
  // Fills the room table (each mapped port's frame queue room) under the map lock.
  std::vector<ULONG>& TakeRooms(std::vector<ULONG>& rooms);

  const std::shared_ptr<ServiceState> state;
  const Routes routes;  // the route list as it was at Start
  const std::shared_ptr<CServiceChannel> channel;
  std::atomic<bool> running{false};
  std::vector<std::thread> threads;  // the port thread, then one receive thread per route
  std::mutex endLock;
  std::condition_variable endWake;
  size_t liveThreads = 0;
};
