// Route manager channel control through Orbalink: start and stop.
#include "can_route_mgr.h"

#include "device_open_counts.h"

#include <orbalink/orbalink.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

namespace {
constexpr BYTE kFerroxType = 12;
constexpr BYTE kSocketCanType = 0x40;
constexpr BYTE kSlcanType = 0x41;
}  // namespace

void CCANRouteMgr::SetInitConfig(USHORT timing) {
  initConfig.AccCode = 0;
  initConfig.AccMask = 0xFFFFFFFF;
  initConfig.Reserved = 0;
  initConfig.Filter = 1;
  initConfig.Timing0 = static_cast<BYTE>(timing >> 8);
  initConfig.Timing1 = static_cast<BYTE>(timing & 0xFF);
  initConfig.Mode = 0;
}

bool CCANRouteMgr::SendThreadEnded() {
  std::lock_guard guard(sendLock);
  return sendEnded;
}

int CCANRouteMgr::Start() {
  if (running.load()) {
    return 1;
  }
  if (!SendThreadEnded()) {
    return 0;  // the send thread of the last run is still busy with this manager
  }
  if (sendThread.joinable()) {
    sendThread.join();
  }
  unsigned& openCount = DeviceOpenCount(DevType, DevIndex);
  if (openCount == 0 &&
      VCI_OpenDevice(DevType, DevIndex, DevType == kFerroxType ? LocalPort : 0) != 1) {
    return 0;
  }
  if (DevType == kFerroxType) {
    DWORD devPort = DevPort;
    VCI_SetReference(DevType, DevIndex, CANIndex, 0, const_cast<char*>(IPAddr.c_str()));
    VCI_SetReference(DevType, DevIndex, CANIndex, 1, &devPort);
  }
  if ((DevType == kSocketCanType || DevType == kSlcanType) && !DevName.empty()) {
    // The interface or tty named in the mapping; without one the back end
    // takes the machine's interfaces.ini.
    VCI_SetReference(DevType, DevIndex, CANIndex, 0, const_cast<char*>(DevName.c_str()));
  }
  ++openCount;
  VCI_InitCAN(DevType, DevIndex, CANIndex, &initConfig);
  VCI_StartCAN(DevType, DevIndex, CANIndex);

  {
    std::lock_guard turn(turnLock);
    sendState = std::make_unique<SendState>(ports, state->params);
  }
  running.store(true);
  {
    std::lock_guard guard(sendLock);
    sendEnded = false;
  }
  sendThread = std::thread([self = shared_from_this()] { self->SendThread(); });
  return 1;
}

void CCANRouteMgr::Stop() {
  if (!running.load()) {
    return;
  }
  {
    std::lock_guard guard(sendLock);
    running.store(false);
  }
  sendWakeup->Notify();
  bool ended = false;
  {
    std::unique_lock guard(sendLock);
    ended = sendWake.wait_for(guard, kStopWait, [this] { return sendEnded; });
  }
  if (ended) {
    sendThread.join();
    // A turn of the port thread may still be sending: it ends before the
    // channel closes, and later ones see the channel stopped.
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    bool taken = turnLock.try_lock();
    while (!taken && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      taken = turnLock.try_lock();
    }
    if (taken) {
      turnLock.unlock();
    }
  } else {
    // Left running; it holds this manager and its ports alive and is joined
    // when the manager is released or restarted.
    std::printf("CAN %d-%d-%d: send thread did not end in time\n", DevType, DevIndex, CANIndex);
  }
  for (const auto& port : ports) {
    port->ClearQueue();
  }
  unsigned& openCount = DeviceOpenCount(DevType, DevIndex);
  if (openCount > 0 && --openCount == 0) {
    VCI_CloseDevice(DevType, DevIndex);
  }
}
