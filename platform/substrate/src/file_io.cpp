// The substrate side of the user-mode boundary: opening a device by link or
// interface path, buffered read, write and device control requests, cancel,
// cleanup and close of file objects, interface enumeration.
#include <cstring>

#include "machine.h"
#include "text_convert.h"

namespace substrate {
namespace {

// Finds the device a user path names and splits off the remaining name.
// Caller holds Objects().mutex.
PDEVICE_OBJECT Resolve(const std::string& path, std::string* remaining) {
  auto& objects = Objects();
  const std::string folded = FoldCase(path);
  if (!folded.starts_with("\\\\.\\") && !folded.starts_with("\\\\?\\")) {
    return nullptr;
  }
  const std::string_view rest = std::string_view(folded).substr(4);
  // Enabled interfaces are tried first and must match whole path components: \\?\A#B matches A#B
  // or A#B\x, but not A#BC. Only if none matches is the name looked up as a link.
  for (const Interface& i : objects.interfaces) {
    const std::string_view name = std::string_view(i.user_path).substr(4);
    if (i.enabled && rest.size() >= name.size() && SameFolded(rest.substr(0, name.size()), name) &&
        (rest.size() == name.size() || rest[name.size()] == '\\')) {
      *remaining = path.substr(4 + name.size());
      return i.pdo;
    }
  }
  // For \\.\COM3\x the object is "com3" (folded) and remaining is "\x" (from the unfolded path).
  // With no later slash, remaining is empty.
  const size_t slash = folded.find('\\', 4);
  const std::string object = folded.substr(4, slash == std::string::npos ? slash : slash - 4);
  *remaining = slash == std::string::npos ? "" : path.substr(slash);
  auto link = objects.links.find(object);
  if (link == objects.links.end()) {
    return nullptr;
  }
  auto device = objects.devices.find(FoldCase(link->second));
  return device == objects.devices.end() ? nullptr : device->second;
}

// Counts a file against every device of its stack and its node.
void Reference(SubstrateFile* file, int delta) {
  for (PDEVICE_OBJECT d : file->stack) {
    d->DeviceObjectExtension->open_files += delta;
  }
  if (file->node != nullptr) {
    file->node->open_files += delta;
  }
}

// Fills the next stack location, which the top driver reads once IofCallDriver passes the IRP
// down. Every request of the file points back at the same FILE_OBJECT.
PIRP BuildIrp(SubstrateFile* file, UCHAR major) {
  PIRP irp = AllocateIrp(file->top->StackSize);
  irp->Tail.Overlay.OriginalFileObject = &file->object;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->FileObject = &file->object;
  return irp;
}

// Sends IRP_MJ_CLOSE and lets go of the devices. Passive level.
void FinalClose(SubstrateFile* file) {
  // The close goes out while the file still counts against its devices, and the devices are
  // released only after the drivers have handled it.
  SendAndWait(file->top, BuildIrp(file, IRP_MJ_CLOSE));
  DeviceNode* node = nullptr;
  {
    auto& objects = Objects();
    std::lock_guard lock(objects.mutex);
    Reference(file, -1);
    for (PDEVICE_OBJECT d : file->stack) {
      ReleaseDeviceIfUnused(d);
    }
    if (file->node != nullptr && file->node->open_files == 0) {
      node = file->node;
    }
  }
  // NodeFilesClosed runs outside the lock, and only for the close that brought the node's count to
  // zero.
  delete file;
  if (node != nullptr) {
    NodeFilesClosed(node);
  }
}

// The request enters pending before IofCallDriver, so a completion that happens inside the call
// still finds its entry and Cancel can reach it. The callback gets the system buffer before the
// entry is erased. If the handle is already closed, the last completion posts FinalClose as
// deferred work rather than running it inline.
ULONGLONG Submit(SubstrateFile* file, PIRP irp, SubstrateCompletion completion, void* context) {
  const ULONGLONG id = irp->SubstrateContext->id;
  irp->SubstrateContext->on_complete = [file, completion, context, id](PIRP done) {
    completion(context, done->IoStatus.Status, done->IoStatus.Information,
               done->SubstrateContext->system_buffer.get());
    bool last;
    {
      std::lock_guard lock(file->mutex);
      file->pending.erase(id);
      last = file->handle_closed && file->pending.empty();
    }
    if (last) {
      PostWork([file] { FinalClose(file); });
    }
  };
  {
    std::lock_guard lock(file->mutex);
    file->pending[id] = irp;
  }
  IofCallDriver(file->top, irp);
  return id;
}

PIRP BufferedIrp(SubstrateFile* file, UCHAR major, const void* input, ULONG input_length,
                 ULONG output_length) {
  PIRP irp = BuildIrp(file, major);
  auto& buffer = irp->SubstrateContext->system_buffer;
  // One buffer serves both directions and is sized to the larger length. A control with 8 bytes in
  // and 16 out gets 16 bytes; the first 8 are copied from the input and the rest are left
  // uninitialized. With both lengths zero, SystemBuffer is null.
  const ULONG size = std::max(input_length, output_length);
  if (size > 0) {
    buffer = std::make_unique_for_overwrite<unsigned char[]>(size);
  }
  if (input_length > 0) {
    std::memcpy(buffer.get(), input, input_length);
  }
  irp->AssociatedIrp.SystemBuffer = buffer.get();
  // UserBuffer points at the same system copy, so a driver sees the same bytes through either
  // field.
  irp->UserBuffer = irp->AssociatedIrp.SystemBuffer;
  return irp;
}

// Returns an NTSTATUS. Under the lock it refuses a deleted device, a node with removal pending,
// and a top device still initializing. It then counts the file against each device of the stack
// and sends IRP_MJ_CREATE without the lock. On failure the counts are undone and the devices
// released. A success status is returned as the driver gave it.
LONG Open(const char* path, SubstrateFile** out) {
  auto* file = new SubstrateFile;
  std::string remaining;
  {
    auto& objects = Objects();
    std::lock_guard lock(objects.mutex);
    PDEVICE_OBJECT device = Resolve(path, &remaining);
    if (device == nullptr || device->DeviceObjectExtension->deleted) {
      delete file;
      return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    // The file opens on the top of the stack, so devices attached above the resolved one see every
    // request.
    file->top = TopOfStack(device);
    file->node = device->DeviceObjectExtension->node;
    if (file->node != nullptr && file->node->removal_pending) {
      delete file;
      return STATUS_DELETE_PENDING;
    }
    if ((file->top->Flags & DO_DEVICE_INITIALIZING) != 0) {
      delete file;
      return STATUS_NO_SUCH_DEVICE;
    }
    for (PDEVICE_OBJECT d = file->top; d != nullptr; d = d->DeviceObjectExtension->lower) {
      file->stack.push_back(d);
    }
    Reference(file, +1);
  }
  // FileName is the rest of the path after the device name, such as "\x", and points into
  // file_name, which lives as long as the file.
  file->file_name = ToUtf16(remaining);
  file->object.Size = sizeof(FILE_OBJECT);
  file->object.DeviceObject = file->top;
  file->object.FileName.Buffer = file->file_name.data();
  file->object.FileName.Length = static_cast<USHORT>(file->file_name.size() * sizeof(WCHAR));
  file->object.FileName.MaximumLength = file->object.FileName.Length;
  const Outcome outcome = SendAndWait(file->top, BuildIrp(file, IRP_MJ_CREATE));
  if (!NT_SUCCESS(outcome.status)) {
    auto& objects = Objects();
    std::lock_guard lock(objects.mutex);
    Reference(file, -1);
    for (PDEVICE_OBJECT d : file->stack) {
      ReleaseDeviceIfUnused(d);
    }
    delete file;
    return outcome.status;
  }
  *out = file;
  return outcome.status;
}

// Cleanup is sent on every close. The final IRP_MJ_CLOSE runs here only if nothing is pending;
// otherwise the last completion posts it.
void Close(SubstrateFile* file) {
  SendAndWait(file->top, BuildIrp(file, IRP_MJ_CLEANUP));
  bool idle;
  {
    std::lock_guard lock(file->mutex);
    file->handle_closed = true;
    idle = file->pending.empty();
  }
  if (idle) {
    FinalClose(file);
  }
}

ULONGLONG Read(SubstrateFile* file, ULONG length, SubstrateCompletion completion,
               void* context) {
  PIRP irp = BufferedIrp(file, IRP_MJ_READ, nullptr, 0, length);
  IoGetNextIrpStackLocation(irp)->Parameters.Read.Length = length;
  return Submit(file, irp, completion, context);
}

ULONGLONG Write(SubstrateFile* file, const void* data, ULONG length,
                SubstrateCompletion completion, void* context) {
  PIRP irp = BufferedIrp(file, IRP_MJ_WRITE, data, length, 0);
  IoGetNextIrpStackLocation(irp)->Parameters.Write.Length = length;
  return Submit(file, irp, completion, context);
}

ULONGLONG DeviceControl(SubstrateFile* file, ULONG code, const void* input, ULONG input_length,
                        ULONG output_length, SubstrateCompletion completion, void* context) {
  PIRP irp = BufferedIrp(file, IRP_MJ_DEVICE_CONTROL, input, input_length, output_length);
  auto& parameters = IoGetNextIrpStackLocation(irp)->Parameters.DeviceIoControl;
  parameters.IoControlCode = code;
  parameters.InputBufferLength = input_length;
  parameters.OutputBufferLength = output_length;
  return Submit(file, irp, completion, context);
}

void Cancel(SubstrateFile* file, ULONGLONG request) {
  PIRP irp = nullptr;
  {
    std::lock_guard lock(file->mutex);
    auto it = file->pending.find(request);
    if (it == file->pending.end()) {
      return;
    }
    irp = it->second;
    // The extra reference keeps the IRP alive through CancelRequest even if it completes and
    // leaves pending in the meantime, and ReleaseIrp drops it. An id that has already completed is
    // ignored.
    irp->SubstrateContext->references.fetch_add(1);
  }
  CancelRequest(irp);
  ReleaseIrp(irp);
}

void ListInterfaces(const GUID* interface_class, SubstrateInterfaceSink sink, void* context) {
  // The paths are copied under the lock and the sink is called after it is released, so a sink
  // that opens a path does not run while Objects().mutex is held.
  std::vector<std::string> paths;
  {
    auto& objects = Objects();
    std::lock_guard lock(objects.mutex);
    for (const Interface& i : objects.interfaces) {
      if (i.enabled && IsEqualGUID(i.interface_class, *interface_class)) {
        paths.push_back(i.user_path);
      }
    }
  }
  for (const std::string& path : paths) {
    sink(context, path.c_str());
  }
}

}  // namespace

// Aggregate initialization, so the entries must follow the order of the SubstrateCalls fields.
const SubstrateCalls* Calls() {
  static const SubstrateCalls calls{Open,  Close,  Read, Write, DeviceControl,
                                    Cancel, ListInterfaces};
  return &calls;
}

}  // namespace substrate

// Starts the machine before handing out the table, so every call made through it finds the machine
// running.
extern "C" __attribute__((visibility("default"))) const SubstrateCalls* SubstrateGetCalls() {
  substrate::StartMachine();
  return substrate::Calls();
}
