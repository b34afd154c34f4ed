// Internal to the platform layer's tests: simulate a new process by
// forgetting every hive held in memory (volatile keys go with them); the
// next access loads the hives from the machine state folder again.
#pragma once

namespace win32 {

void ForgetRegistryCache();

}  // namespace win32
