// The port thread's cycle and its two requests to the driver.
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
  if (thread.joinable()) {
    thread.detach();  // only reached from the thread's own last reference
  }
}

void CPortThread::Start() {
  running.store(true);
  {
    std::lock_guard guard(endLock);
    ended = false;
  }
  thread = std::thread([self = shared_from_this()] { self->Run(); });
}

bool CPortThread::Stop() {
  running.store(false);
  std::unique_lock guard(endLock);
  if (!endWake.wait_for(guard, kStopWait, [this] { return ended; })) {
    return false;
  }
  guard.unlock();
  thread.join();
  return true;
}

bool CPortThread::Ended() {
  std::lock_guard guard(endLock);
  return ended;
}

void CPortThread::Run() {
  std::vector<BYTE> input(kInputSize);
  std::vector<BYTE> output(kOutputSize);
  int used = 0;
  while (running.load()) {
    const DWORD size = ReadPortData(input.data(), kInputSize);
    {
      std::shared_lock guard(state->mapLock);
      QueueRecords(input.data(), size);
      for (const auto& route : routes) {
        route->ReceiveFrames(output.data(), kOutputSize, used);
      }
    }
    if (used > 0) {
      WritePortData(output.data(), static_cast<DWORD>(used));
      used = 0;  // a failed push loses this cycle's data; the counters have it already
    }
    Sleep(1);
  }
  std::lock_guard guard(endLock);
  ended = true;
  endWake.notify_all();
}

void CPortThread::QueueRecords(const BYTE* records, DWORD size) {
  ForEachPortRecord(records, size, [this](USHORT com, const BYTE* data, ULONG length) {
    QueuePortData(*state, com, data, length);
  });
}

DWORD CPortThread::ReadPortData(BYTE* buffer, DWORD size) {
  DWORD returned = 0;
  bool ok = false;
  if (channel->Legacy()) {
    ULONG argument = kLegacyPollArgument;
    ok = channel->Plain(IOCTL_QELVCAN_POLL, &argument, sizeof argument, buffer, size, &returned);
  } else {
    ok = channel->Timed(IOCTL_QELVCAN_POLL, nullptr, 0, buffer, size, &returned);
  }
  return ok ? returned : 0;
}

bool CPortThread::WritePortData(BYTE* records, DWORD length) {
  DWORD returned = 0;
  return channel->Timed(IOCTL_QELVCAN_PUSH_RX, records, length, nullptr, 0, &returned);
}
