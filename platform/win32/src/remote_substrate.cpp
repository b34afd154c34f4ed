// The substrate's boundary table carried to the machine server: each call
// becomes one request of the machine protocol. A file is known to the
// client by the number the server gave it, carried in the SubstrateFile
// pointer.
#include <cstdint>
#include <string>

#include "kernel/ntstatus.h"
#include "machine_connection.h"
#include "substrate_link.h"

namespace win32 {
namespace {

ULONG FileNumber(SubstrateFile* file) {
  return static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(file));
}

MachineConnection& Connection() { return *MachineConnection::Instance(); }

LONG Open(const char* path, SubstrateFile** file) {
  const std::string_view text(path);
  if (text.empty() || text.size() > machine::kMaxPath) {
    return STATUS_OBJECT_NAME_INVALID;
  }
  machine::open_request request;
  request.data = text;
  machine::open_reply reply;
  std::string storage;
  if (!Connection().Call(request, &reply, &storage)) {
    return STATUS_NO_SUCH_DEVICE;
  }
  if (NT_SUCCESS(reply.status)) {
    *file = reinterpret_cast<SubstrateFile*>(static_cast<std::uintptr_t>(reply.file));
  }
  return reply.status;
}

void Close(SubstrateFile* file) {
  machine::close_request request;
  request.file = FileNumber(file);
  machine::close_reply reply;
  std::string storage;
  Connection().Call(request, &reply, &storage);
}

// A request too large for the protocol ends at once, as a driver refusing
// it would end it.
ULONGLONG Refuse(SubstrateCompletion completion, void* context) {
  completion(context, STATUS_INVALID_PARAMETER, 0, nullptr);
  return 0;
}

ULONGLONG Read(SubstrateFile* file, ULONG length, SubstrateCompletion completion,
               void* context) {
  if (length > machine::kMaxTransfer) {
    return Refuse(completion, context);
  }
  machine::read_request request;
  request.file = FileNumber(file);
  request.length = length;
  request.request = Connection().NewRequestId();
  Connection().Post(request, completion, context);
  return request.request;
}

ULONGLONG Write(SubstrateFile* file, const void* data, ULONG length,
                SubstrateCompletion completion, void* context) {
  if (length > machine::kMaxTransfer) {
    return Refuse(completion, context);
  }
  machine::write_request request;
  request.file = FileNumber(file);
  request.request = Connection().NewRequestId();
  request.data = std::string_view(static_cast<const char*>(data), length);
  Connection().Post(request, completion, context);
  return request.request;
}

ULONGLONG DeviceControl(SubstrateFile* file, ULONG code, const void* input, ULONG input_length,
                        ULONG output_length, SubstrateCompletion completion, void* context) {
  if (input_length > machine::kMaxTransfer || output_length > machine::kMaxTransfer) {
    return Refuse(completion, context);
  }
  machine::device_control_request request;
  request.file = FileNumber(file);
  request.code = code;
  request.output_length = output_length;
  request.request = Connection().NewRequestId();
  request.data = std::string_view(static_cast<const char*>(input), input_length);
  Connection().Post(request, completion, context);
  return request.request;
}

void Cancel(SubstrateFile* file, ULONGLONG id) {
  machine::cancel_request request;
  request.file = FileNumber(file);
  request.request = id;
  Connection().Post(request);
}

void ListInterfaces(const GUID* interface_class, SubstrateInterfaceSink sink, void* context) {
  machine::list_interfaces_request request;
  request.interface_class = *interface_class;
  machine::list_interfaces_reply reply;
  std::string storage;
  if (!Connection().Call(request, &reply, &storage)) {
    return;
  }
  std::string_view rest = reply.data;
  for (ULONG i = 0; i < reply.count && !rest.empty(); ++i) {
    const size_t end = rest.find('\0');
    if (end == std::string_view::npos) {
      return;
    }
    const std::string path(rest.substr(0, end));
    sink(context, path.c_str());
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

const SubstrateCalls* RemoteSubstrate() {
  static const SubstrateCalls calls{Open,  Close,  Read, Write, DeviceControl,
                                    Cancel, ListInterfaces};
  return MachineConnection::Instance() == nullptr ? nullptr : &calls;
}

}  // namespace win32
