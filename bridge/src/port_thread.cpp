// The port thread's cycle, the channels' receive threads, and their requests to the driver.
#include "port_thread.h"

#include "port_data.h"

#include <common/qelvcan_ioctl.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {
constexpr auto kStopWait = std::chrono::milliseconds(3000);
constexpr ULONG kLegacyPollArgument = 1000;
}  // namespace

CPortThread::CPortThread(std::shared_ptr<ServiceState> state, Routes routes,
                         std::shared_ptr<CServiceChannel> channel)
    : state(std::move(state)), routes(std::move(routes)), channel(std::move(channel)) {}

CPortThread::~CPortThread() {
  for (std::thread& thread : threads) {
    if (thread.joinable()) {
      thread.detach();  // only reached from the threads' own last reference
    }
  }
}

void CPortThread::Start() {
  running.store(true);
  {
    std::lock_guard guard(endLock);
    liveThreads = 1 + routes.size();
  }
  threads.emplace_back([self = shared_from_this()] { self->Run(); });
  for (const auto& route : routes) {
    threads.emplace_back([self = shared_from_this(), route] { self->Receive(route); });
  }
}

bool CPortThread::Stop() {
  running.store(false);
  std::unique_lock guard(endLock);
  if (!endWake.wait_for(guard, kStopWait, [this] { return liveThreads == 0; })) {
    return false;
  }
  guard.unlock();
  for (std::thread& thread : threads) {
    thread.join();
  }
  threads.clear();
  return true;
}

bool CPortThread::Ended() {
  std::lock_guard guard(endLock);
  return liveThreads == 0;
}

void CPortThread::ThreadEnded() {
  std::lock_guard guard(endLock);
  --liveThreads;
  endWake.notify_all();
}

void CPortThread::Run() {
  std::vector<BYTE> input(kInputSize);
  std::vector<ULONG> rooms;
  while (running.load()) {
    const DWORD size = ReadPortData(input.data(), kInputSize, TakeRooms(rooms));
    QueueRecords(input.data(), size);
    if (channel->Lost()) {
      // The machine is gone, and the driver with it: nothing to poll until
      // the service starts again on the next machine.
      break;
    }
    // A write that ends the wait brings its bytes along; after a wait the
    // driver has work: poll at once, so its timers run and a write to a port
    // whose bytes were all collected is carried at once. Otherwise keep the
    // 1 ms cycle (work is pending, as in a stream, or the driver offers no
    // wait).
    DWORD brought = 0;
    const bool waited =
        channel->WaitForWork(running, TakeRooms(rooms), input.data(), kInputSize, brought);
    QueueRecords(input.data(), brought);
    if (!waited) {
      Sleep(1);
    }
  }
  ThreadEnded();
}

std::vector<ULONG>& CPortThread::TakeRooms(std::vector<ULONG>& rooms) {
  // The queues only gain room until this thread queues again, so the bytes
  // the driver hands over always fit.
  std::shared_lock guard(state->mapLock);
  FillPollRooms(*state, rooms);
  return rooms;
}

void CPortThread::Receive(const std::shared_ptr<CCANRouteMgr>& route) {
  std::vector<BYTE> output(kReceiveOutputSize);
  while (running.load() && !channel->Lost()) {
    int used = 0;
    const auto start = std::chrono::steady_clock::now();
    if (route->ReceiveFrames(output.data(), kReceiveOutputSize, used, kReceiveWaitMs)) {
      if (used > 0) {
        WritePortData(output.data(), static_cast<DWORD>(used));  // a failed push loses them; counted already
      }
      // The first frame after a pause goes at once; a stream is gathered a
      // millisecond at a time, one push per cycle as ever.
      Sleep(1);
    } else if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1)) {
      Sleep(1);  // the channel is closed or its library does not wait: look again soon
    }
  }
  ThreadEnded();
}

void CPortThread::QueueRecords(const BYTE* records, DWORD size) {
  if (size == 0) {
    return;
  }
  {
    std::shared_lock guard(state->mapLock);
    ForEachPortRecord(records, size, [this](USHORT com, const BYTE* data, ULONG length) {
      QueuePortData(*state, com, data, length);
    });
  }
  // Sent from here while their cycles have room: no hand-over to a send thread.
  for (const auto& route : routes) {
    route->SendQueued();
  }
}

DWORD CPortThread::ReadPortData(BYTE* buffer, DWORD size, std::vector<ULONG>& rooms) {
  DWORD returned = 0;
  bool ok = false;
  if (channel->Legacy()) {
    ULONG argument = kLegacyPollArgument;
    ok = channel->Plain(IOCTL_QELVCAN_POLL, &argument, sizeof argument, buffer, size, &returned);
  } else {
    ok = channel->Timed(IOCTL_QELVCAN_POLL, rooms.data(),
                        static_cast<DWORD>(rooms.size() * sizeof(ULONG)), buffer, size, &returned);
  }
  return ok ? returned : 0;
}

bool CPortThread::WritePortData(BYTE* records, DWORD length) {
  DWORD returned = 0;
  return channel->Timed(IOCTL_QELVCAN_PUSH_RX, records, length, nullptr, 0, &returned);
}
