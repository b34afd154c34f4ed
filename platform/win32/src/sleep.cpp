// Sleep.
#include <chrono>
#include <thread>

#include "win32/sync.h"

void Sleep(DWORD milliseconds) {
  // Zero gives up the rest of the time slice instead of sleeping.
  if (milliseconds == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}
