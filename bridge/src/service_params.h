// The three service parameters of the last QStartVCom, shared by the service
// and every route manager. Written by Start on the caller's thread while no
// send thread of the service runs; read by the send threads (relaxed atomics,
// since a send thread abandoned by an earlier Stop may still read them).
#pragma once

#include <win32/types.h>

#include <atomic>

struct ServiceParams {
  std::atomic<DWORD> first{0};   // CANSendCount << 16 | timing 0 << 8 | timing 1
  std::atomic<DWORD> second{0};  // CANSendInterval, milliseconds
  std::atomic<DWORD> third{0};   // VComSendCount in the low 16 bits

  void Set(DWORD p1, DWORD p2, DWORD p3) {
    first.store(p1, std::memory_order_relaxed);
    second.store(p2, std::memory_order_relaxed);
    third.store(p3, std::memory_order_relaxed);
  }
  // Bit timing pair for every channel.
  USHORT Timing() const { return static_cast<USHORT>(first.load(std::memory_order_relaxed)); }
  // Frames collected per send cycle, and the size of the send buffer.
  USHORT CANSendCount() const {
    return static_cast<USHORT>(first.load(std::memory_order_relaxed) >> 16);
  }
  // Pause after each send cycle.
  DWORD CANSendInterval() const { return second.load(std::memory_order_relaxed); }
  // Frames taken from one port per turn of a send cycle.
  USHORT VComSendCount() const {
    return static_cast<USHORT>(third.load(std::memory_order_relaxed));
  }
};
