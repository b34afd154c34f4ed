// Critical sections. The recursive mutex inside is built with the structure,
// so Initialize and Delete have nothing left to do.
#include "win32/sync.h"

void InitializeCriticalSection(LPCRITICAL_SECTION) {}

void EnterCriticalSection(LPCRITICAL_SECTION section) { section->mutex.lock(); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  return section->mutex.try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) { section->mutex.unlock(); }

void DeleteCriticalSection(LPCRITICAL_SECTION) {}
