// The one boundary between the user-mode API layer and the kernel substrate:
// a table of calls, like a system call table. The API layer gets it from
// the substrate library (lvsubstrate) at its first device I/O; nothing else of
// the substrate is visible to it, so the substrate can later run in its own
// process behind the same table.
//
// Completion rule: every submitted request is completed exactly once through
// its SubstrateCompletion, on whichever thread completes it (possibly inside
// the submitting call). The substrate owns the request's system buffer; the
// output bytes handed to the completion are valid only during that call.
// The substrate never writes the caller's memory itself: the API layer
// copies out in its completion, and only while the caller's request record
// is still registered (CloseHandle detaches it first; CancelIo does not).
#pragma once

#include "win32/guid.h"
#include "win32/types.h"

extern "C" {

// An open file object of the substrate.
struct SubstrateFile;

using SubstrateCompletion = void (*)(void* context, LONG status, ULONG_PTR information,
                                     const void* output);
using SubstrateInterfaceSink = void (*)(void* context, const char* path);

struct SubstrateCalls {
  // "\\.\NAME" (a \DosDevices link) or "\\?\..." (a device interface path),
  // optionally followed by "\rest" (the file's remaining name). Blocks until
  // the driver answered IRP_MJ_CREATE; returns its NTSTATUS.
  LONG (*open)(const char* path, SubstrateFile** file);
  // The last handle is gone: IRP_MJ_CLEANUP now, IRP_MJ_CLOSE once the
  // file's requests have all completed. The file must not be used after.
  void (*close)(SubstrateFile* file);
  // Submit a request; returns its id (for cancel). `output_length` is the
  // caller's output buffer size (read length for read).
  ULONGLONG (*read)(SubstrateFile* file, ULONG length, SubstrateCompletion completion,
                    void* context);
  ULONGLONG (*write)(SubstrateFile* file, const void* data, ULONG length,
                     SubstrateCompletion completion, void* context);
  ULONGLONG (*device_control)(SubstrateFile* file, ULONG code, const void* input,
                              ULONG input_length, ULONG output_length,
                              SubstrateCompletion completion, void* context);
  // Asks for cancellation of one request as Windows would (Cancel flag,
  // cancel routine); a driver without cancel routines completes it later.
  void (*cancel)(SubstrateFile* file, ULONGLONG request);
  // Calls `sink` with the user-mode path of every enabled interface of the
  // class, in a stable order (the order they were registered).
  void (*list_interfaces)(const GUID* interface_class, SubstrateInterfaceSink sink,
                          void* context);
};

// Exported by lvsubstrate; starts the machine on first call.
const SubstrateCalls* SubstrateGetCalls();
using SubstrateGetCallsFunction = const SubstrateCalls* (*)();

}  // extern "C"
