// SIGTERM and SIGINT as a descriptor: the server blocks both before any
// thread starts (every thread inherits the mask) and reads them from a
// signalfd in its loops, so a stop is handled in order on the server's own
// thread (systemctl --user stop sends SIGTERM, a terminal's Ctrl+C SIGINT).
#pragma once

#include <chrono>

namespace machine {

// Blocks SIGTERM and SIGINT in the calling thread and returns a
// non-blocking descriptor that becomes readable when one is pending; -1
// when none can be had (the signals then end the process as usual).
int BlockStopSignals();

// Waits at most `timeout` for a stop signal on `fd` (-1: none comes);
// returns its number, or 0 when none came.
int WaitForStopSignal(int fd, std::chrono::milliseconds timeout);

}  // namespace machine
