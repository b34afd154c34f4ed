// The machine server's handlers of the registry requests: each checks the
// key path and value name it carries and makes one call on the machine's
// registry.
#include <string>

#include "session.h"

namespace machine {
namespace {

// A name fits when it has at most kMaxPath bytes and no NUL byte, because the registry calls pass
// it on as a C string and an inner NUL would cut it short. An empty name passes.
bool IsName(std::string_view text) {
  return text.size() <= kMaxPath && text.find('\0') == std::string_view::npos;
}

// The key path at the start of a request's data, and what follows it.
bool SplitPath(std::string_view data, ULONG path_length, std::string* path,
               std::string_view* rest) {
  // The length is checked first: data.substr(path_length) below would throw if path_length were
  // past the data. With 10 bytes of data and path_length 12, the request breaks the protocol and
  // the client is dropped.
  if (path_length > data.size() || !IsName(data.substr(0, path_length))) {
    return false;
  }
  *path = data.substr(0, path_length);
  *rest = data.substr(path_length);
  return true;
}

// A request whose data is the key path alone.
bool KeyPath(std::string_view data, ULONG path_length, std::string* path) {
  std::string_view rest;
  // Any byte after the path makes the request malformed, so a path_length shorter than the data is
  // refused rather than truncated.
  return SplitPath(data, path_length, path, &rest) && rest.empty();
}

// A request whose data is the key path and a value name.
bool ValuePath(std::string_view data, ULONG path_length, std::string* path, std::string* name) {
  std::string_view rest;
  // The value name is all that follows the path and has no length field of its own. It may be
  // empty.
  if (!SplitPath(data, path_length, path, &rest) || !IsName(rest)) {
    return false;
  }
  *name = rest;
  return true;
}

}  // namespace

// A false return drops the client for breaking the protocol. A key that cannot be opened is not
// such a case: its error goes back in the reply, and Answer returns true.
bool Session::On(const reg_open_key_request& request, ULONG sequence) {
  std::string path;
  if (!KeyPath(request.data, request.path_length, &path)) {
    return false;
  }
  reg_open_key_reply reply;
  reply.error = registry_->open_key(path);
  return Answer(reply, sequence);
}

bool Session::On(const reg_create_key_request& request, ULONG sequence) {
  std::string path;
  if (!KeyPath(request.data, request.path_length, &path)) {
    return false;
  }
  reg_create_key_reply reply;
  // Any nonzero make_volatile byte asks for a volatile key. The registry call writes the
  // disposition straight into the reply.
  reply.error = registry_->create_key(path, request.make_volatile != 0, &reply.disposition);
  return Answer(reply, sequence);
}

bool Session::On(const reg_delete_key_request& request, ULONG sequence) {
  std::string path;
  if (!KeyPath(request.data, request.path_length, &path)) {
    return false;
  }
  reg_delete_key_reply reply;
  // A nonzero whole_tree also removes the key's subkeys. A zero one deletes through RegDeleteKeyA.
  reply.error = registry_->delete_key(path, request.whole_tree != 0);
  return Answer(reply, sequence);
}

bool Session::On(const reg_enum_key_request& request, ULONG sequence) {
  std::string path;
  if (!KeyPath(request.data, request.path_length, &path)) {
    return false;
  }
  std::string name;
  reg_enum_key_reply reply;
  reply.error = registry_->enum_key(path, request.index, &name);
  // The name stays empty when the call fails. It is cut to kMaxPath bytes, the same bound the
  // requests are checked against.
  reply.data = std::string_view(name).substr(0, kMaxPath);
  return Answer(reply, sequence);
}

bool Session::On(const reg_set_value_request& request, ULONG sequence) {
  std::string path;
  std::string_view rest;
  // The data holds the path, then name_length bytes of name, then the value to its end. With 20
  // bytes, path_length 8 and name_length 4, 8 value bytes remain, and they must not exceed
  // kMaxValue. name_length is checked against rest.size() before the subtraction, so the unsigned
  // difference cannot wrap.
  if (!SplitPath(request.data, request.path_length, &path, &rest) ||
      request.name_length > rest.size() || !IsName(rest.substr(0, request.name_length)) ||
      rest.size() - request.name_length > kMaxValue) {
    return false;
  }
  const std::string name(rest.substr(0, request.name_length));
  reg_set_value_reply reply;
  reply.error =
      registry_->set_value(path, name, request.type, rest.substr(request.name_length));
  return Answer(reply, sequence);
}

bool Session::On(const reg_query_value_request& request, ULONG sequence) {
  std::string path;
  std::string name;
  if (!ValuePath(request.data, request.path_length, &path, &name)) {
    return false;
  }
  std::string value;
  reg_query_value_reply reply;
  reply.error = registry_->query_value(path, name, &reply.type, &value);
  // The registry call sets reply.type. Only the value is cut to kMaxValue.
  reply.data = std::string_view(value).substr(0, kMaxValue);
  return Answer(reply, sequence);
}

bool Session::On(const reg_enum_value_request& request, ULONG sequence) {
  std::string path;
  if (!KeyPath(request.data, request.path_length, &path)) {
    return false;
  }
  std::string name;
  std::string value;
  reg_enum_value_reply reply;
  reply.error = registry_->enum_value(path, request.index, &name, &reply.type, &value);
  // The name and the value share one data field, name first, and name_length tells the client
  // where to split. Name "Port" with a 6-byte value gives 10 bytes and name_length 4. Both parts
  // are cut first, and name_length uses the cut length so that the split matches.
  const std::string both = name.substr(0, kMaxPath) + value.substr(0, kMaxValue);
  reply.name_length = static_cast<ULONG>(std::min<size_t>(name.size(), kMaxPath));
  reply.data = both;
  return Answer(reply, sequence);
}

bool Session::On(const reg_delete_value_request& request, ULONG sequence) {
  std::string path;
  std::string name;
  if (!ValuePath(request.data, request.path_length, &path, &name)) {
    return false;
  }
  reg_delete_value_reply reply;
  reply.error = registry_->delete_value(path, name);
  return Answer(reply, sequence);
}

bool Session::On(const reg_flush_key_request& request, ULONG sequence) {
  std::string path;
  if (!KeyPath(request.data, request.path_length, &path)) {
    return false;
  }
  reg_flush_key_reply reply;
  reply.error = registry_->flush_key(path);
  return Answer(reply, sequence);
}

}  // namespace machine
