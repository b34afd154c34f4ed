// GetModuleFileNameA for the running executable (the path it was started by).
#include <algorithm>
#include <cstring>

#include "win32/errors.h"
#include "win32/handle_table.h"
#include "win32/program_path.h"
#include "win32/system_info.h"

// Only the null module, the running executable, has a name here; any other module fails with
// ERROR_MOD_NOT_FOUND and 0.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (module != nullptr) {
    return win32::Fail(ERROR_MOD_NOT_FOUND, DWORD{0});
  }
  const std::string path = win32::ProgramPath().string();
  if (path.empty()) {
    return win32::Fail(ERROR_GEN_FAILURE, DWORD{0});
  }
  if (buffer == nullptr || size == 0) {
    return win32::Fail(ERROR_INSUFFICIENT_BUFFER, DWORD{0});
  }
  // One byte is kept for the NUL: a 10-character path in a 5-byte buffer copies 4 characters and
  // returns 5 with ERROR_INSUFFICIENT_BUFFER.
  const std::size_t copied = std::min<std::size_t>(path.size(), size - 1);
  std::memcpy(buffer, path.data(), copied);
  buffer[copied] = '\0';
  if (copied < path.size()) {
    return win32::Fail(ERROR_INSUFFICIENT_BUFFER, size);
  }
  SetLastError(ERROR_SUCCESS);
  // The returned length leaves out the NUL.
  return static_cast<DWORD>(copied);
}
