// Fault injection in front of SetupDiGetDeviceInterfaceDetailA, CreateFileA
// and DeviceIoControl (see device_api_faults.h): each forwards to the API layer's own
// function, found with dlsym(RTLD_NEXT), unless a fault is armed.
#include "device_api_faults.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>

namespace device_api_faults {
namespace {

// Marks that no buffer has been seen yet; every SetDetailFault restores it.
constexpr DWORD kNoBuffer = 0xFFFFFFFF;

std::atomic<DetailFault> detail_fault{DetailFault::kNone};
std::atomic<DWORD> smallest_buffer{kNoBuffer};
std::atomic<bool> fail_opens{false};
// Counts only CreateFileA calls that were forwarded; refused opens are not counted.
std::atomic<int> opens_passed{0};
// The control code and the number of failures still owed for it, both consumed by ControlFails.
std::atomic<DWORD> failing_code{0};
std::atomic<int> failing_count{0};

// Whether this call with `code` is one to fail; counts it down.
bool ControlFails(DWORD code) {
  // Calls with any other code pass through without touching the count.
  if (code != failing_code.load()) {
    return false;
  }
  // Takes one failure with a compare-exchange so that concurrent callers each take a distinct one;
  // a failed exchange reloads `left` and tries again. With count 2, three matching calls give
  // true, true, false.
  int left = failing_count.load();
  while (left > 0 && !failing_count.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void SetDetailFault(DetailFault fault) {
  detail_fault.store(fault);
  smallest_buffer.store(kNoBuffer);
}

DWORD SmallestDetailBuffer() { return smallest_buffer.load(); }

void FailOpens(bool fail) { fail_opens.store(fail); }

int OpensPassed() { return opens_passed.load(); }

// The count is zeroed before the code changes. During the switch, a call with either code then
// finds nothing to consume, and cannot take failures armed for the other code.
void FailControls(DWORD code, int count) {
  failing_count.store(0);
  failing_code.store(code);
  failing_count.store(count);
}

}  // namespace device_api_faults

using device_api_faults::DetailFault;

extern "C" BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set,
                                                 PSP_DEVICE_INTERFACE_DATA interface_data,
                                                 PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                 DWORD detail_size, LPDWORD required_size,
                                                 PSP_DEVINFO_DATA device_info) {
  using Function = BOOL (*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                            PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD, LPDWORD,
                            PSP_DEVINFO_DATA);
  // Resolved once, at the first call in the process.
  static const auto real = device_api_faults::Next<Function>("SetupDiGetDeviceInterfaceDetailA");
  const DetailFault fault = device_api_faults::detail_fault.load();
  if (detail != nullptr) {
    // Lowers the recorded minimum and stops once the stored value is no larger than detail_size.
    // Starting from 0xFFFFFFFF, calls with 100 and then 200 leave 100.
    DWORD smallest = device_api_faults::smallest_buffer.load();
    while (detail_size < smallest &&
           !device_api_faults::smallest_buffer.compare_exchange_weak(smallest, detail_size)) {
    }
    // The size is recorded before this failure, so a test still sees the buffer a failed call
    // passed.
    if (fault == DetailFault::kFails) {
      SetLastError(ERROR_INVALID_USER_BUFFER);
      return FALSE;
    }
  } else if (fault == DetailFault::kSizeUnknown) {
    if (required_size != nullptr) {
      *required_size = 0;
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Reached with no fault armed, or when the armed fault does not apply to this form of call.
  return real(set, interface_data, detail, detail_size, required_size, device_info);
}

extern "C" HANDLE CreateFileA(LPCSTR file_name, DWORD access, DWORD share_mode,
                              LPSECURITY_ATTRIBUTES attributes, DWORD disposition, DWORD flags,
                              HANDLE template_file) {
  using Function = HANDLE (*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  static const auto real = device_api_faults::Next<Function>("CreateFileA");
  if (device_api_faults::fail_opens.load()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  device_api_faults::opens_passed.fetch_add(1);
  return real(file_name, access, share_mode, attributes, disposition, flags, template_file);
}

extern "C" BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in_buffer, DWORD in_size,
                                LPVOID out_buffer, DWORD out_size, LPDWORD bytes_returned,
                                LPOVERLAPPED overlapped) {
  using Function = BOOL (*)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  static const auto real = device_api_faults::Next<Function>("DeviceIoControl");
  // A failed call returns before the real function runs, so the output buffer and bytes_returned
  // are left untouched.
  if (device_api_faults::ControlFails(code)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return real(device, code, in_buffer, in_size, out_buffer, out_size, bytes_returned, overlapped);
}
