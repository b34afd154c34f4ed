// Route manager channel control through Orbalink, and its send thread.
#include "can_route_mgr.h"

#include "device_open_counts.h"

#include <orbalink/orbalink.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {
constexpr BYTE kFerroxType = 12;
constexpr BYTE kSocketCanType = 0x40;
constexpr BYTE kSlcanType = 0x41;
constexpr int kMaxFramesPerTransmit = 16;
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

  running.store(true);
  {
    std::lock_guard guard(sendLock);
    sendEnded = false;
  }
  sendThread = std::thread(
      [self = shared_from_this(), sendPorts = ports] { self->SendThread(sendPorts); });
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

CCANRouteMgr::SendState::SendState(PortList ports, const ServiceParams& params)
    : ports(std::move(ports)),
      buffer(params.CANSendCount()),
      owners(buffer.size()),
      cycle(std::chrono::milliseconds(params.CANSendInterval()), static_cast<int>(buffer.size()),
            params.VComSendCount(), this->ports.size()) {}

void CCANRouteMgr::SendThread(const PortList& sendPorts) {
  SendState send(sendPorts, state->params);
  // The frame tap gets this thread's frames from RecordSent, with their ports.
  orbalink::tap::CallerRecords tapRecordsHere;
  const auto stopping = [this] { return !running.load(); };
  while (running.load()) {
    const SendSleep sleep = SendTurn(send, CSendCycle::Clock::now());
    sendWakeup->Sleep(sleep.deadline, sleep.onFrames, stopping);
  }
  {
    std::lock_guard guard(sendLock);
    sendEnded = true;
  }
  sendWake.notify_all();
}

CCANRouteMgr::SendSleep CCANRouteMgr::SendTurn(SendState& send, CSendCycle::Clock::time_point now) {
  CSendCycle& cycle = send.cycle;
  // Frames the library did not take (its transmit queue was full while the
  // bus was busy) go first in the next cycle, so a bus slower than the send
  // pace delays frames instead of losing them; they count in that cycle as
  // frames of their ports.
  const bool fresh = cycle.Advance(now);
  if (fresh) {
    for (int i = 0; i < send.carried; ++i) {
      cycle.Take(send.owners[static_cast<std::size_t>(i)], 1);
    }
  }
  if (fresh || send.carried == 0) {
    send.carried += GatherFrames(send.ports, send.buffer.data() + send.carried,
                                 send.owners.data() + send.carried, cycle);
  }
  if (send.carried > 0) {
    const int sent = TransmitFrames(send.buffer.data(), send.carried);
    if (sent > 0 && orbalink::tap::IsOn()) {
      RecordSent(send.buffer.data(), send.owners.data(), send.ports, sent);
    }
    // TxBytes counts what went to the bus.
    for (std::size_t i = 0; i < static_cast<std::size_t>(sent); ++i) {
      send.ports[send.owners[i]]->TxBytes.fetch_add(send.buffer[i].length,
                                                    std::memory_order_relaxed);
    }
    std::copy(send.buffer.begin() + sent, send.buffer.begin() + send.carried, send.buffer.begin());
    std::copy(send.owners.begin() + sent, send.owners.begin() + send.carried, send.owners.begin());
    send.carried -= sent;
  }
  if (!cycle.Carries()) {
    return {std::nullopt, true};  // idle until frames come
  }
  // Frames queued meanwhile go in this cycle while it has room (a port that
  // used its turn wakes the thread for nothing, at most once per batch the
  // port thread queues).
  return {cycle.End(), send.carried == 0 && cycle.Room() > 0};
}

void CCANRouteMgr::RecordSent(const CANFrame* frames, const std::size_t* owners,
                              const PortList& ports, int n) {
  std::vector<orbalink::tap::Entry> entries;
  entries.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    entries.push_back(orbalink::tap::MakeEntry(orbalink::tap::Direction::kTransmit, DevType,
                                               DevIndex, CANIndex, frames[i],
                                               ports[owners[i]]->PortNo));
  }
  orbalink::tap::Record(entries.data(), entries.size());
}

int CCANRouteMgr::GatherFrames(CANFrame* buffer, int limit) {
  CSendCycle cycle(std::chrono::milliseconds(0), limit, state->params.VComSendCount(),
                   ports.size());
  cycle.Advance(CSendCycle::Clock::now());
  return GatherFrames(ports, buffer, nullptr, cycle);
}

int CCANRouteMgr::GatherFrames(const PortList& from, CANFrame* buffer, std::size_t* owners,
                               CSendCycle& cycle) {
  const int portCount = static_cast<int>(from.size());
  if (portCount == 0) {
    return 0;
  }
  if (nextPort >= portCount) {
    nextPort = 0;
  }
  int gathered = 0;
  for (int visited = 0; visited < portCount && cycle.Room() > 0; ++visited) {
    const auto index = static_cast<std::size_t>(nextPort);
    int taken = std::max(0, std::min(cycle.PortRoom(index), cycle.Room()));
    from[index]->Pop(buffer + gathered, taken);
    if (owners != nullptr) {
      std::fill_n(owners + gathered, taken, index);
    }
    cycle.Take(index, taken);
    gathered += taken;
    nextPort = nextPort + 1 >= portCount ? 0 : nextPort + 1;
  }
  return gathered;
}

int CCANRouteMgr::TransmitFrames(const CANFrame* frames, int n) {
  int sent = 0;
  while (sent < n) {
    const int chunk = std::min(kMaxFramesPerTransmit, n - sent);
    const LONG accepted = VCI_Transmit(DevType, DevIndex, CANIndex, frames + sent,
                                       static_cast<ULONG>(chunk));
    if (accepted <= 0) {
      break;
    }
    sent += static_cast<int>(std::min<LONG>(accepted, chunk));
  }
  return sent;
}
