// The machine's registry reached through the machine server: each call is
// one registry request of the machine protocol.
#include <algorithm>
#include <string>

#include "machine_connection.h"
#include "substrate_link.h"
#include "win32/errors.h"

namespace win32 {
namespace {

// The request's data: key path, then name, then value bytes.
template <class Request>
void Fill(Request* request, std::string* data, const std::string& path,
          std::string_view rest = {}) {
  // The request's bytes are built in the caller's `data` string, which lives until the request is
  // sent. `path_length` marks where the path ends inside them: for path "A\B" and rest "v" the
  // data is "A\Bv" with a `path_length` of 3.
  request->path_length = static_cast<ULONG>(path.size());
  *data = path;
  data->append(rest);
  request->data = *data;
}

// Sends a registry request; ERROR_GEN_FAILURE when the machine is gone,
// ERROR_INVALID_PARAMETER for a path or name the protocol cannot carry.
template <class Request, class Reply>
LONG Ask(const Request& request, Reply* reply, std::string* storage) {
  // A missing connection or a failed call gives ERROR_GEN_FAILURE. Otherwise the server's error
  // comes back unchanged, ERROR_SUCCESS included.
  MachineConnection* connection = MachineConnection::Instance();
  if (connection == nullptr || !connection->Call(request, reply, storage)) {
    return ERROR_GEN_FAILURE;
  }
  return reply->error;
}

// A string fits when it has at most kMaxPath bytes and no NUL byte. The empty string fits.
bool Fits(const std::string& text) {
  return text.size() <= machine_protocol::kMaxPath && text.find('\0') == std::string::npos;
}

LONG OpenKey(const std::string& path) {
  if (!Fits(path)) {
    return ERROR_INVALID_PARAMETER;
  }
  machine_protocol::reg_open_key_request request;
  std::string data;
  Fill(&request, &data, path);
  machine_protocol::reg_open_key_reply reply;
  std::string storage;
  return Ask(request, &reply, &storage);
}

LONG CreateKey(const std::string& path, bool make_volatile, DWORD* disposition) {
  if (!Fits(path)) {
    return ERROR_INVALID_PARAMETER;
  }
  machine_protocol::reg_create_key_request request;
  std::string data;
  Fill(&request, &data, path);
  request.make_volatile = make_volatile ? 1 : 0;
  machine_protocol::reg_create_key_reply reply;
  std::string storage;
  const LONG error = Ask(request, &reply, &storage);
  *disposition = reply.disposition;
  return error;
}

LONG DeleteKey(const std::string& path, bool whole_tree) {
  if (!Fits(path)) {
    return ERROR_INVALID_PARAMETER;
  }
  machine_protocol::reg_delete_key_request request;
  std::string data;
  Fill(&request, &data, path);
  request.whole_tree = whole_tree ? 1 : 0;
  machine_protocol::reg_delete_key_reply reply;
  std::string storage;
  return Ask(request, &reply, &storage);
}

LONG EnumKey(const std::string& path, DWORD index, std::string* name) {
  if (!Fits(path)) {
    return ERROR_INVALID_PARAMETER;
  }
  machine_protocol::reg_enum_key_request request;
  std::string data;
  Fill(&request, &data, path);
  request.index = index;
  machine_protocol::reg_enum_key_reply reply;
  std::string storage;
  const LONG error = Ask(request, &reply, &storage);
  *name = reply.data;
  return error;
}

LONG SetValue(const std::string& path, const std::string& name, DWORD type,
              std::string_view value) {
  // The value also has its own limit, kMaxValue.
  if (!Fits(path) || !Fits(name) || value.size() > machine_protocol::kMaxValue) {
    return ERROR_INVALID_PARAMETER;
  }
  machine_protocol::reg_set_value_request request;
  std::string data;
  Fill(&request, &data, path, name);
  // The value goes after path and name, so the data is path, then name, then value. `request.data`
  // is set again after the append so that it covers the grown string.
  data.append(value);
  request.data = data;
  // `name_length` lets the server split name from value. For a 3-byte path, a 1-byte name and a
  // 4-byte value, the data is 8 bytes with `path_length` 3 and `name_length` 1.
  request.name_length = static_cast<ULONG>(name.size());
  request.type = type;
  machine_protocol::reg_set_value_reply reply;
  std::string storage;
  return Ask(request, &reply, &storage);
}

LONG QueryValue(const std::string& path, const std::string& name, DWORD* type,
                std::string* value) {
  if (!Fits(path) || !Fits(name)) {
    return ERROR_INVALID_PARAMETER;
  }
  machine_protocol::reg_query_value_request request;
  std::string data;
  Fill(&request, &data, path, name);
  machine_protocol::reg_query_value_reply reply;
  std::string storage;
  const LONG error = Ask(request, &reply, &storage);
  *type = reply.type;
  *value = reply.data;
  return error;
}

LONG EnumValue(const std::string& path, DWORD index, std::string* name, DWORD* type,
               std::string* value) {
  if (!Fits(path)) {
    return ERROR_INVALID_PARAMETER;
  }
  machine_protocol::reg_enum_value_request request;
  std::string data;
  Fill(&request, &data, path);
  request.index = index;
  machine_protocol::reg_enum_value_reply reply;
  std::string storage;
  const LONG error = Ask(request, &reply, &storage);
  // The reply's data is the name followed by the value. The split is clamped to the data's size so
  // `substr` cannot throw. With `name_length` 4 and data "Pathxyz", the name is "Path" and the
  // value "xyz". With `name_length` 10 and the same 7 bytes, the name takes all 7 and the value is
  // empty.
  const size_t split = std::min<size_t>(reply.name_length, reply.data.size());
  *name = reply.data.substr(0, split);
  *value = reply.data.substr(split);
  *type = reply.type;
  return error;
}

LONG DeleteValue(const std::string& path, const std::string& name) {
  if (!Fits(path) || !Fits(name)) {
    return ERROR_INVALID_PARAMETER;
  }
  machine_protocol::reg_delete_value_request request;
  std::string data;
  Fill(&request, &data, path, name);
  machine_protocol::reg_delete_value_reply reply;
  std::string storage;
  return Ask(request, &reply, &storage);
}

LONG FlushKey(const std::string& path) {
  if (!Fits(path)) {
    return ERROR_INVALID_PARAMETER;
  }
  machine_protocol::reg_flush_key_request request;
  std::string data;
  Fill(&request, &data, path);
  machine_protocol::reg_flush_key_reply reply;
  std::string storage;
  return Ask(request, &reply, &storage);
}

}  // namespace

const MachineRegistryCalls* RemoteMachineRegistry() {
  static const MachineRegistryCalls calls{OpenKey,  CreateKey,  DeleteKey,   EnumKey, SetValue,
                                          QueryValue, EnumValue, DeleteValue, FlushKey};
  // Decided once, at the first call. Null when a private machine is used or no connection existed
  // then, even if a connection appears later.
  static const bool remote = !UsesPrivateMachine() && MachineConnection::Instance() != nullptr;
  return remote ? &calls : nullptr;
}

}  // namespace win32
