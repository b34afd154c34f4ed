// IRQL bookkeeping, spin locks and kernel events. Spin locks spin on an
// atomic word (yielding the processor); events wait on one substrate-wide
// condition, so a KEVENT stays plain data that drivers may zero and copy.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "substrate/ke_calls.h"

namespace {

// Tracks the IRQL per thread and changes it only around spin locks: KfAcquireSpinLock spins on the
// lock word, records DISPATCH_LEVEL and returns the previous level, which KfReleaseSpinLock
// restores. Events keep only Type and SignalState in the KEVENT, each read and write is made under
// one shared mutex, and KeSetEvent wakes every waiter on the shared condition to recheck its own
// event. A SynchronizationEvent is reset by the waiter that finds it signalled, so one set
// releases one wait.
thread_local KIRQL current_irql = PASSIVE_LEVEL;

struct EventWaits {
  std::mutex mutex;
  std::condition_variable changed;
};

EventWaits& Waits() {
  static auto* waits = new EventWaits;
  return *waits;
}

}  // namespace

extern "C" KIRQL KeGetCurrentIrql() { return current_irql; }

extern "C" void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock) {
  std::atomic_ref<KSPIN_LOCK> word(*lock);
  for (;;) {
    KSPIN_LOCK expected = 0;
    // compare_exchange_weak may fail spuriously, which the loop absorbs; acquire pairs with the
    // release store below.
    if (word.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
      return;
    }
    std::this_thread::yield();
  }
}

extern "C" void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) {
  std::atomic_ref<KSPIN_LOCK>(*lock).store(0, std::memory_order_release);
}

extern "C" KIRQL KfAcquireSpinLock(PKSPIN_LOCK lock) {
  KeAcquireSpinLockAtDpcLevel(lock);
  const KIRQL old = current_irql;
  // Per thread, so raising here does not change other threads' level.
  current_irql = DISPATCH_LEVEL;
  return old;
}

extern "C" void KfReleaseSpinLock(PKSPIN_LOCK lock, KIRQL old_irql) {
  current_irql = old_irql;
  KeReleaseSpinLockFromDpcLevel(lock);
}

extern "C" void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  std::lock_guard lock(Waits().mutex);
  event->Type = type;
  event->SignalState = state ? 1 : 0;
}

extern "C" LONG KeSetEvent(PKEVENT event, KPRIORITY, BOOLEAN) {
  EventWaits& waits = Waits();
  LONG previous;
  {
    std::lock_guard lock(waits.mutex);
    previous = event->SignalState;
    event->SignalState = 1;
  }
  // Waiters recheck their own event, so a wake meant for another event costs only a recheck.
  waits.changed.notify_all();
  return previous;
}

extern "C" LONG KeResetEvent(PKEVENT event) {
  std::lock_guard lock(Waits().mutex);
  const LONG previous = event->SignalState;
  event->SignalState = 0;
  return previous;
}

extern "C" void KeClearEvent(PKEVENT event) { KeResetEvent(event); }

extern "C" LONG KeReadStateEvent(PKEVENT event) {
  std::lock_guard lock(Waits().mutex);
  return event->SignalState;
}

extern "C" NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                                          PLARGE_INTEGER timeout) {
  auto* event = static_cast<PKEVENT>(object);
  EventWaits& waits = Waits();
  std::unique_lock lock(waits.mutex);
  auto signalled = [event] { return event->SignalState != 0; };
  if (timeout == nullptr) {
    waits.changed.wait(lock, signalled);
  } else {
    // Negative: relative time; a positive absolute time is taken as relative too.
    const LONGLONG units = timeout->QuadPart < 0 ? -timeout->QuadPart : timeout->QuadPart;
    // Units are 100 ns, e.g. -10000000 waits one second; a zero timeout checks the state once.
    if (!waits.changed.wait_for(lock, std::chrono::nanoseconds(units * 100), signalled)) {
      return STATUS_TIMEOUT;
    }
  }
  if (event->Type == SynchronizationEvent) {
    event->SignalState = 0;
  }
  return STATUS_SUCCESS;
}
