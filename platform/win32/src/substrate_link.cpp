// Chooses the machine at the first device I/O: the shared machine server, or
// a private machine (the kernel substrate library loaded into the process);
// maps NTSTATUS failures to Windows error codes.
#include "substrate_link.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "substrate/ntstatus.h"
#include "win32/errors.h"

namespace win32 {
namespace {

constexpr const char* kSubstrateLibrary = "liblvsubstrate.so";

// Looks for the library beside the executable first, then by bare name through the dynamic
// loader's search. Null when the load or the symbol lookup fails.
const SubstrateCalls* Load() {
  char exe[PATH_MAX];
  // readlink does not add a NUL, so `n` is used as the length of the path.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  void* library = nullptr;
  if (n > 0) {
    const auto folder = std::filesystem::path(std::string(exe, n)).parent_path();
    // RTLD_NOW resolves every symbol at load time; RTLD_GLOBAL makes the library's symbols visible
    // to libraries loaded later.
    library = dlopen((folder / kSubstrateLibrary).c_str(), RTLD_NOW | RTLD_GLOBAL);
  }
  if (library == nullptr) {
    library = dlopen(kSubstrateLibrary, RTLD_NOW | RTLD_GLOBAL);
  }
  if (library == nullptr) {
    return nullptr;
  }
  auto get = reinterpret_cast<SubstrateGetCallsFunction>(dlsym(library, "SubstrateGetCalls"));
  return get == nullptr ? nullptr : get();
}

}  // namespace

bool UsesPrivateMachine() {
  // Only the exact value "private" selects the private machine.
  const char* mode = std::getenv("LORVIK_MACHINE");
  return mode != nullptr && std::string_view(mode) == "private";
}

const SubstrateCalls* Substrate() {
  // Chosen once, at the first call. A later change to LORVIK_MACHINE is ignored, and a null result
  // stays null for the life of the process.
  static const SubstrateCalls* calls = UsesPrivateMachine() ? Load() : RemoteSubstrate();
  return calls;
}

DWORD ErrorFromNtStatus(LONG status) {
  switch (status) {
    case STATUS_SUCCESS:
      return ERROR_SUCCESS;
    case STATUS_PENDING:
      return ERROR_IO_PENDING;
    case STATUS_BUFFER_OVERFLOW:
      return ERROR_MORE_DATA;
    case STATUS_INVALID_DEVICE_REQUEST:
    case STATUS_NOT_IMPLEMENTED:
      // Both statuses report the same error.
      return 1;  // ERROR_INVALID_FUNCTION
    case STATUS_INVALID_PARAMETER:
      return ERROR_INVALID_PARAMETER;
    case STATUS_NO_SUCH_DEVICE:
    case STATUS_OBJECT_NAME_NOT_FOUND:
      return ERROR_FILE_NOT_FOUND;
    case STATUS_OBJECT_NAME_INVALID:
      return 123;  // ERROR_INVALID_NAME
    case STATUS_NO_MEMORY:
      return ERROR_NOT_ENOUGH_MEMORY;
    case STATUS_ACCESS_DENIED:
      return ERROR_ACCESS_DENIED;
    case STATUS_BUFFER_TOO_SMALL:
      return ERROR_INSUFFICIENT_BUFFER;
    case STATUS_OBJECT_NAME_COLLISION:
      return ERROR_ALREADY_EXISTS;
    case STATUS_SHARING_VIOLATION:
      return 32;  // ERROR_SHARING_VIOLATION
    case STATUS_DELETE_PENDING:
      // A pending delete is reported as access denied.
      return ERROR_ACCESS_DENIED;
    case STATUS_INSUFFICIENT_RESOURCES:
      return 1450;  // ERROR_NO_SYSTEM_RESOURCES
    case STATUS_NOT_SUPPORTED:
      return ERROR_NOT_SUPPORTED;
    case STATUS_CANCELLED:
      return ERROR_OPERATION_ABORTED;
    case STATUS_TIMEOUT:
      return ERROR_TIMEOUT;
    case STATUS_DEVICE_REMOVED:
      return ERROR_DEVICE_REMOVED;
    case STATUS_UNSUCCESSFUL:
    // Any status not listed maps to ERROR_GEN_FAILURE.
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace win32
