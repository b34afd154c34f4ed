// Fuzz target of the machine server's decoder: the input is the byte stream
// one client sends. Frames are checked and run by a Session exactly as the
// server does, against a stand-in substrate that completes requests at once
// or keeps them pending until cancelled, closed or the end of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/ntstatus.h"
#include "win32/errors.h"
#include "win32/registry.h"
#include "session.h"

namespace {

struct Held {
  SubstrateCompletion completion;
  void* context;
};

std::map<ULONGLONG, Held>& Pending() {
  static std::map<ULONGLONG, Held> pending;
  return pending;
}

ULONGLONG next_id = 1;
SubstrateFile* const kFile = reinterpret_cast<SubstrateFile*>(0x1000);

// Device control with an odd code stays pending; everything else ends at
// once, device control and read with as many output bytes as asked for.
ULONGLONG Finish(ULONG code, ULONG output_length, SubstrateCompletion completion, void* context) {
  const ULONGLONG id = next_id++;
  if ((code & 1) != 0) {
    Pending()[id] = {completion, context};
    return id;
  }
  std::vector<unsigned char> output(output_length, 0x5A);
  completion(context, STATUS_SUCCESS, output_length, output.data());
  return id;
}

void EndPending(ULONGLONG id, LONG status) {
  const auto it = Pending().find(id);
  if (it != Pending().end()) {
    const Held held = it->second;
    Pending().erase(it);
    held.completion(held.context, status, 0, nullptr);
  }
}

const SubstrateCalls kCalls{
    [](const char* path, SubstrateFile** file) -> LONG {
      if (std::string_view(path).starts_with("\\\\.\\")) {
        *file = kFile;
        return STATUS_SUCCESS;
      }
      return STATUS_OBJECT_NAME_NOT_FOUND;
    },
    [](SubstrateFile*) {},
    [](SubstrateFile*, ULONG length, SubstrateCompletion done, void* context) {
      return Finish(0, length, done, context);
    },
    [](SubstrateFile*, const void*, ULONG length, SubstrateCompletion done, void* context) {
      return Finish(length, 0, done, context);
    },
    [](SubstrateFile*, ULONG code, const void*, ULONG, ULONG output_length,
       SubstrateCompletion done, void* context) {
      return Finish(code, output_length, done, context);
    },
    [](SubstrateFile*, ULONGLONG id) { EndPending(id, STATUS_CANCELLED); },
    [](const GUID*, SubstrateInterfaceSink sink, void* context) {
      sink(context, "\\\\?\\one");
      sink(context, "\\\\?\\two");
    },
};

// A registry that knows one key, "Known", with one value.
LONG KnownKey(const std::string& path) {
  return path == "Known" ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

const MachineRegistryCalls kRegistry{
    KnownKey,
    [](const std::string& path, bool, DWORD* disposition) -> LONG {
      *disposition = REG_OPENED_EXISTING_KEY;
      return KnownKey(path);
    },
    [](const std::string& path, bool) { return KnownKey(path); },
    [](const std::string& path, DWORD index, std::string* name) -> LONG {
      *name = "Sub";
      return index == 0 ? KnownKey(path) : ERROR_NO_MORE_ITEMS;
    },
    [](const std::string& path, const std::string&, DWORD, std::string_view) {
      return KnownKey(path);
    },
    [](const std::string& path, const std::string&, DWORD* type, std::string* data) -> LONG {
      *type = REG_SZ;
      *data = "COM5";
      return KnownKey(path);
    },
    [](const std::string& path, DWORD index, std::string* name, DWORD* type,
       std::string* data) -> LONG {
      *name = "\\Device\\Qel0";
      *type = REG_SZ;
      *data = "COM5";
      return index == 0 ? KnownKey(path) : ERROR_NO_MORE_ITEMS;
    },
    [](const std::string& path, const std::string&) { return KnownKey(path); },
    KnownKey,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bus requests join the buses of this process, as in the server.
  static const int private_machine = setenv("LORVIK_MACHINE", "private", 1);
  (void)private_machine;
  auto session = std::make_shared<machine::Session>(&kCalls, &kRegistry, [](const std::string&) { return true; });
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (rest.size() >= machine::kHeaderSize) {
    const machine::FrameHeader header =
        machine::DecodeHeader(reinterpret_cast<const unsigned char*>(rest.data()));
    rest.remove_prefix(machine::kHeaderSize);
    if (!machine::HeaderIsValid(header, true) || rest.size() < header.length ||
        !session->Handle(header, rest.substr(0, header.length))) {
      break;
    }
    rest.remove_prefix(header.length);
  }
  session->Shutdown();
  while (!Pending().empty()) {
    EndPending(Pending().begin()->first, STATUS_CANCELLED);
  }
  return 0;
}
