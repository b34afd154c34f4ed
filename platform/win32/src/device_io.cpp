// CreateFileA on substrate devices, and the read, write and device control
// requests on them, synchronous and overlapped; GetOverlappedResult, CancelIo.
#include <string_view>

#include "device_file.h"
#include "substrate/ntstatus.h"
#include "substrate_link.h"
#include "win32/device_io.h"

namespace win32 {
namespace {

// Describes where results are copied. WriteFile passes an empty Request, so nothing is copied
// back.
struct Request {
  void* output = nullptr;
  DWORD output_length = 0;
  bool copies_output = false;
};

// One thin path for every request: look the handle up, start the request,
// map the outcome to the result, the byte count and the last error.
template <class Submit>
BOOL Issue(HANDLE handle, LPOVERLAPPED overlapped, const Request& request, LPDWORD bytes,
           Submit submit) {
  // Null both for unknown handles and for handles of another object type.
  auto file = HandleTable::Instance().LookupAs<DeviceFile>(handle);
  if (!file) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  // A request is asynchronous only when the handle was opened with FILE_FLAG_OVERLAPPED and an
  // OVERLAPPED is given. Otherwise it runs synchronously and the OVERLAPPED is ignored.
  const bool asynchronous = file->overlapped() && overlapped != nullptr;
  auto io = std::make_shared<PendingIo>();
  io->file = file;
  io->output = request.output;
  io->output_length = request.output_length;
  io->copies_output = request.copies_output;
  if (asynchronous) {
    io->overlapped = overlapped;
    if (overlapped->hEvent != nullptr) {
      // The event is reset before the start, so a wait on it ends only on this request's
      // completion or detachment.
      io->event = HandleTable::Instance().LookupAs<Event>(overlapped->hEvent);
      if (!io->event) {
        return Fail(ERROR_INVALID_HANDLE, FALSE);
      }
      io->event->Reset();
    }
  }
  // Start returns null only when the handle is closing.
  if (!file->Start(io, !asynchronous, submit)) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  // An overlapped request may complete on another thread at any moment: its
  // outcome is read through the file's lock. A synchronous one has ended.
  LONG status = 0;
  DWORD transferred = 0;
  if (asynchronous) {
    // A non-waiting look: a completion that already arrived, even during submission, is returned
    // at once. Otherwise the call answers FALSE with ERROR_IO_PENDING.
    if (!file->Result(overlapped, false, &status, &transferred)) {
      return Fail(ERROR_IO_PENDING, FALSE);
    }
  } else {
    status = io->status;
    transferred = io->transferred;
  }
  // The byte count is written even when the status below fails.
  if (bytes != nullptr) {
    *bytes = transferred;
  }
  // Warning statuses (0x80000000 range) are not NT_SUCCESS. They fail here with their mapped
  // error, even though OnComplete copied their data.
  if (!NT_SUCCESS(status)) {
    return Fail(ErrorFromNtStatus(status), FALSE);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

bool IsSubstratePath(std::string_view path) {
  return path.starts_with("\\\\.\\") || path.starts_with("\\\\?\\");
}

}  // namespace
}  // namespace win32

using win32::Fail;

extern "C" HANDLE CreateFileA(LPCSTR file_name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                              DWORD flags_and_attributes, HANDLE) {
  if (file_name == nullptr || !win32::IsSubstratePath(file_name)) {
    return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  // Without a substrate, every device open fails with ERROR_FILE_NOT_FOUND.
  const SubstrateCalls* substrate = win32::Substrate();
  if (substrate == nullptr) {
    return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  SubstrateFile* file = nullptr;
  const LONG status = substrate->open(file_name, &file);
  if (!NT_SUCCESS(status)) {
    return Fail(win32::ErrorFromNtStatus(status), INVALID_HANDLE_VALUE);
  }
  // The overlapped mode is fixed at open, and Issue uses it to decide how each request runs.
  const bool overlapped = (flags_and_attributes & FILE_FLAG_OVERLAPPED) != 0;
  SetLastError(ERROR_SUCCESS);
  return win32::HandleTable::Instance().Insert(
      std::make_shared<win32::DeviceFile>(file, overlapped));
}

extern "C" BOOL DeviceIoControl(HANDLE device, DWORD io_control_code, LPVOID in_buffer,
                                DWORD in_size, LPVOID out_buffer, DWORD out_size,
                                LPDWORD bytes_returned, LPOVERLAPPED overlapped) {
  // Null buffers are accepted only with a zero size.
  if ((in_buffer == nullptr && in_size > 0) || (out_buffer == nullptr && out_size > 0)) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  // The lambda captures by reference. That holds because Start calls submit before Issue returns.
  // The substrate gets the input and only the output size; the output comes back through
  // OnComplete.
  return win32::Issue(device, overlapped, {out_buffer, out_size, true}, bytes_returned,
                      [&](SubstrateFile* file, SubstrateCompletion done, void* context) {
                        return win32::Substrate()->device_control(
                            file, io_control_code, in_buffer, in_size, out_size, done, context);
                      });
}

extern "C" BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes_to_read, LPDWORD bytes_read,
                         LPOVERLAPPED overlapped) {
  if (buffer == nullptr && bytes_to_read > 0) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  // Only the length goes to the substrate. The data arrives through OnComplete's `output` pointer
  // and is copied into `buffer`.
  return win32::Issue(file, overlapped, {buffer, bytes_to_read, true}, bytes_read,
                      [&](SubstrateFile* f, SubstrateCompletion done, void* context) {
                        return win32::Substrate()->read(f, bytes_to_read, done, context);
                      });
}

extern "C" BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes_to_write,
                          LPDWORD bytes_written, LPOVERLAPPED overlapped) {
  if (buffer == nullptr && bytes_to_write > 0) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  // The caller's buffer goes straight to the substrate, and only a byte count comes back.
  return win32::Issue(file, overlapped, {}, bytes_written,
                      [&](SubstrateFile* f, SubstrateCompletion done, void* context) {
                        return win32::Substrate()->write(f, buffer, bytes_to_write, done,
                                                         context);
                      });
}

extern "C" BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped,
                                    LPDWORD bytes_transferred, BOOL wait) {
  auto device = win32::HandleTable::Instance().LookupAs<win32::DeviceFile>(file);
  if (!device || overlapped == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  LONG status;
  DWORD transferred;
  // With `wait` FALSE and the request still running, this gives ERROR_IO_INCOMPLETE. A detached
  // request reports STATUS_CANCELLED with 0 bytes.
  if (!device->Result(overlapped, wait != FALSE, &status, &transferred)) {
    return Fail(ERROR_IO_INCOMPLETE, FALSE);
  }
  if (bytes_transferred != nullptr) {
    *bytes_transferred = transferred;
  }
  if (!NT_SUCCESS(status)) {
    return Fail(win32::ErrorFromNtStatus(status), FALSE);
  }
  return TRUE;
}

extern "C" BOOL CancelIo(HANDLE file) {
  auto device = win32::HandleTable::Instance().LookupAs<win32::DeviceFile>(file);
  if (!device) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  // Only requests started on the calling thread are asked to cancel. TRUE is returned even when
  // there are none, and each ends later through its completion.
  device->CancelThreadRequests();
  return TRUE;
}
