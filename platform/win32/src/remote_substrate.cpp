// The substrate's boundary table carried to the machine server: each call
// becomes one request of the machine protocol. A file is known to the
// client by the number the server gave it, carried in the SubstrateFile
// pointer.
#include <cstdint>
#include <string>

#include "substrate/ntstatus.h"
#include "machine_connection.h"
#include "substrate_link.h"

namespace win32 {
namespace {

// A file pointer carries the connection's generation above the server's
// number of the file, so a file of a server that has gone is told apart.
ULONG FileNumber(SubstrateFile* file) {
  return static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(file));
}

// The connection a file was opened on, while it is still the process's;
// null for a file of a server that has gone.
MachineConnection* ConnectionOf(SubstrateFile* file) {
  return MachineConnection::Of(static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(file) >> 32));
}

LONG Open(const char* path, SubstrateFile** file) {
  const std::string_view text(path);
  if (text.empty() || text.size() > machine_protocol::kMaxPath) {
    return STATUS_OBJECT_NAME_INVALID;
  }
  machine_protocol::open_request request;
  request.data = text;
  machine_protocol::open_reply reply;
  std::string storage;
  MachineConnection* connection = MachineConnection::Instance();
  if (connection == nullptr || !connection->Call(request, &reply, &storage)) {
    return STATUS_NO_SUCH_DEVICE;
  }
  if (NT_SUCCESS(reply.status)) {
    *file = reinterpret_cast<SubstrateFile*>(
        static_cast<std::uintptr_t>(connection->generation()) << 32 | reply.file);
  }
  return reply.status;
}

void Close(SubstrateFile* file) {
  machine_protocol::close_request request;
  request.file = FileNumber(file);
  machine_protocol::close_reply reply;
  std::string storage;
  if (MachineConnection* connection = ConnectionOf(file)) {
    connection->Call(request, &reply, &storage);
  }
}

// A request too large for the protocol ends at once, as a driver refusing
// it would end it; one on a file of a server that has gone ends as on a
// device that has been removed.
ULONGLONG Refuse(SubstrateCompletion completion, void* context,
                 LONG status = STATUS_INVALID_PARAMETER) {
  completion(context, status, 0, nullptr);
  return 0;
}

ULONGLONG Read(SubstrateFile* file, ULONG length, SubstrateCompletion completion,
               void* context) {
  if (length > machine_protocol::kMaxTransfer) {
    return Refuse(completion, context);
  }
  MachineConnection* connection = ConnectionOf(file);
  if (connection == nullptr) {
    return Refuse(completion, context, STATUS_DEVICE_REMOVED);
  }
  machine_protocol::read_request request;
  request.file = FileNumber(file);
  request.length = length;
  request.request = connection->NewRequestId();
  connection->Post(request, completion, context);
  return request.request;
}

ULONGLONG Write(SubstrateFile* file, const void* data, ULONG length,
                SubstrateCompletion completion, void* context) {
  if (length > machine_protocol::kMaxTransfer) {
    return Refuse(completion, context);
  }
  MachineConnection* connection = ConnectionOf(file);
  if (connection == nullptr) {
    return Refuse(completion, context, STATUS_DEVICE_REMOVED);
  }
  machine_protocol::write_request request;
  request.file = FileNumber(file);
  request.request = connection->NewRequestId();
  request.data = std::string_view(static_cast<const char*>(data), length);
  connection->Post(request, completion, context);
  return request.request;
}

ULONGLONG DeviceControl(SubstrateFile* file, ULONG code, const void* input, ULONG input_length,
                        ULONG output_length, SubstrateCompletion completion, void* context) {
  if (input_length > machine_protocol::kMaxTransfer || output_length > machine_protocol::kMaxTransfer) {
    return Refuse(completion, context);
  }
  MachineConnection* connection = ConnectionOf(file);
  if (connection == nullptr) {
    return Refuse(completion, context, STATUS_DEVICE_REMOVED);
  }
  machine_protocol::device_control_request request;
  request.file = FileNumber(file);
  request.code = code;
  request.output_length = output_length;
  request.request = connection->NewRequestId();
  request.data = std::string_view(static_cast<const char*>(input), input_length);
  connection->Post(request, completion, context);
  return request.request;
}

void Cancel(SubstrateFile* file, ULONGLONG id) {
  machine_protocol::cancel_request request;
  request.file = FileNumber(file);
  request.request = id;
  if (MachineConnection* connection = ConnectionOf(file)) {
    connection->Post(request);
  }
}

void ListInterfaces(const GUID* interface_class, SubstrateInterfaceSink sink, void* context) {
  machine_protocol::list_interfaces_request request;
  request.interface_class = *interface_class;
  machine_protocol::list_interfaces_reply reply;
  std::string storage;
  MachineConnection* connection = MachineConnection::Instance();
  if (connection == nullptr || !connection->Call(request, &reply, &storage)) {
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
