// Kernel services: IRQL, spin locks, events and waits, the tick count.
#pragma once

#include "substrate/kernel_types.h"

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
enum KWAIT_REASON { Executive = 0 };
using KPRIORITY = LONG;

// A notification event stays signalled until cleared; a synchronization
// event releases one waiter and clears itself. Plain data, so it may live in
// a zeroed device extension or on the stack; initialise it before use.
struct KEVENT {
  LONG Type;
  LONG SignalState;
};
using PKEVENT = KEVENT*;

extern "C" {

KIRQL KeGetCurrentIrql();

// Spin locks: the holder runs at DISPATCH_LEVEL and must not wait. Not
// recursive.
KIRQL KfAcquireSpinLock(PKSPIN_LOCK lock);
void KfReleaseSpinLock(PKSPIN_LOCK lock, KIRQL old_irql);
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock);
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock);

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state);
// Returns the previous state.
LONG KeSetEvent(PKEVENT event, KPRIORITY increment, BOOLEAN wait);
void KeClearEvent(PKEVENT event);
LONG KeResetEvent(PKEVENT event);
LONG KeReadStateEvent(PKEVENT event);
// Waits for a KEVENT. `timeout` null waits without limit; a negative value
// is a relative time in 100 ns units. STATUS_SUCCESS or STATUS_TIMEOUT.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                               BOOLEAN alertable, PLARGE_INTEGER timeout);

// Clock ticks since the machine started (monotonic, 64 bits, read
// consistently), and the length of one tick in 100 ns units.
void KeQueryTickCount(PLARGE_INTEGER tick_count);
ULONG KeQueryTimeIncrement();

}  // extern "C"

inline void KeInitializeSpinLock(PKSPIN_LOCK lock) { *lock = 0; }

inline void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL old_irql) {
  *old_irql = KfAcquireSpinLock(lock);
}

inline void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL old_irql) {
  KfReleaseSpinLock(lock, old_irql);
}
