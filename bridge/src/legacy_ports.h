// Registry keys of ports on the legacy (9x) platform, and the rescan program
// that makes the system pick them up.
#pragma once

#include "win32/types.h"

// Writes the class key (when missing) and the port's own key (when missing);
// whether the port key was written or already existed.
bool WriteLegacyPortKeys(DWORD com);

// Starts "rescan.exe" from the host program's folder; the outcome is not examined.
void RunRescan();
