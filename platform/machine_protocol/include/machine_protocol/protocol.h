// The machine protocol as it follows from the request table
// (machine/machine_requests.h): message kinds, records, their encoding and
// the checks made on every frame before its body is read.
//
// Wire format: a frame is a 12-byte header followed by `length` body bytes.
//   header: ULONG length | USHORT kind | USHORT flags | ULONG sequence
//   body:   the record's fields in table order, packed, then its data.
// A request's reply carries the request's kind and sequence with
// kFlagReply; events carry their own kind and sequence 0. Example: a hello
// from process 42 is the 20 bytes
//   08 00 00 00 | 00 00 | 00 00 | 01 00 00 00 | 01 00 00 00 | 2A 00 00 00
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "machine_protocol/machine_requests.h"

namespace machine_protocol {

enum Answer : UCHAR { kReply, kCompletion, kNone };

#define LV_IGNORE_FIELD(type, name)
#define LV_STRIP(...) __VA_ARGS__

// Message kinds: the requests in table order, then the events.
enum class Kind : USHORT {
#define LV_KIND(name, ...) name,
  LV_MACHINE_REQUESTS(LV_KIND, LV_IGNORE_FIELD) LV_MACHINE_EVENTS(LV_KIND, LV_IGNORE_FIELD)
#undef LV_KIND
  kCount
};

inline constexpr USHORT kFlagReply = 1;

struct FrameHeader {
  ULONG length = 0;
  USHORT kind = 0;
  USHORT flags = 0;
  ULONG sequence = 0;
};
inline constexpr size_t kHeaderSize = 12;

// What the table says of one kind: fixed sizes and data limits of the
// message that travels towards the server (request) and back (reply or event).
struct KindInfo {
  const char* name;
  bool is_request;
  Answer answer;
  ULONG request_fixed;
  ULONG request_limit;
  ULONG reply_fixed;
  ULONG reply_limit;
};

#define LV_FIELD_SIZE(type, name) +sizeof(type)
inline constexpr KindInfo kKinds[] = {
#define LV_REQUEST_INFO(name, answer, request, request_limit, reply, reply_limit)             \
  {#name, true, answer, 0 LV_STRIP request, request_limit, 0 LV_STRIP reply, reply_limit},
#define LV_EVENT_INFO(name, fields, limit) {#name, false, kNone, 0, 0, 0 LV_STRIP fields, limit},
    LV_MACHINE_REQUESTS(LV_REQUEST_INFO, LV_FIELD_SIZE)
    LV_MACHINE_EVENTS(LV_EVENT_INFO, LV_FIELD_SIZE)
#undef LV_REQUEST_INFO
#undef LV_EVENT_INFO
};
#undef LV_FIELD_SIZE
static_assert(sizeof kKinds / sizeof kKinds[0] == static_cast<size_t>(Kind::kCount));

// Largest body of any frame, in either direction.
constexpr ULONG MaxBody() {
  ULONG most = 0;
  for (const KindInfo& info : kKinds) {
    most = std::max({most, info.request_fixed + info.request_limit,
                     info.reply_fixed + info.reply_limit});
  }
  return most;
}

// The name of a kind for traces ("?" for an unknown one).
inline const char* KindName(USHORT kind) {
  return kind < static_cast<USHORT>(Kind::kCount) ? kKinds[kind].name : "?";
}

// Checks a header against the table before its body is read: a known kind,
// the right direction, and a body no shorter than the fixed fields and no
// longer than fixed fields plus data limit. `to_server`: frames a client sends.
bool HeaderIsValid(const FrameHeader& header, bool to_server);

// Appends fields to a frame under construction.
class Writer {
 public:
  template <class T>
  void Put(const T& value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void PutData(std::string_view data) { bytes_.append(data); }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// Takes fields from a body whose size the header check has bounded.
class Reader {
 public:
  explicit Reader(std::string_view body) : rest_(body) {}
  template <class T>
  bool Get(T* value) {
    if (rest_.size() < sizeof(T)) {
      return false;
    }
    std::memcpy(value, rest_.data(), sizeof(T));
    rest_.remove_prefix(sizeof(T));
    return true;
  }
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// One record per request, reply and event, with its fields and its data.
#define LV_FIELD_DECLARE(type, name) type name{};
#define LV_RECORDS(name, answer, request, request_limit, reply, reply_limit)                  \
  struct name##_request {                                                                    \
    static constexpr Kind kind = Kind::name;                                                 \
    LV_STRIP request std::string_view data;                                                  \
  };                                                                                         \
  struct name##_reply {                                                                      \
    static constexpr Kind kind = Kind::name;                                                 \
    LV_STRIP reply std::string_view data;                                                    \
  };
#define LV_EVENT_RECORD(name, fields, limit)                                                   \
  struct name##_event {                                                                      \
    static constexpr Kind kind = Kind::name;                                                 \
    LV_STRIP fields std::string_view data;                                                   \
  };
LV_MACHINE_REQUESTS(LV_RECORDS, LV_FIELD_DECLARE)
LV_MACHINE_EVENTS(LV_EVENT_RECORD, LV_FIELD_DECLARE)
#undef LV_RECORDS
#undef LV_EVENT_RECORD
#undef LV_FIELD_DECLARE

// Every record's fields, visited in table order: one visitor encodes, one
// decodes, so both follow the table.
#define LV_FIELD_VISIT(type, name) visit(record.name);
#define LV_VISITORS(record_type, fields)                                                     \
  template <class Visit>                                                                     \
  void VisitFields(record_type& record, Visit&& visit) {                                     \
    (void)record, (void)visit;                                                               \
    LV_STRIP fields                                                                          \
  }                                                                                          \
  template <class Visit>                                                                     \
  void VisitFields(const record_type& record, Visit&& visit) {                               \
    (void)record, (void)visit;                                                               \
    LV_STRIP fields                                                                          \
  }
#define LV_REQUEST_VISITORS(name, answer, request, request_limit, reply, reply_limit)         \
  LV_VISITORS(name##_request, request) LV_VISITORS(name##_reply, reply)
#define LV_EVENT_VISITORS(name, fields, limit) LV_VISITORS(name##_event, fields)
LV_MACHINE_REQUESTS(LV_REQUEST_VISITORS, LV_FIELD_VISIT)
LV_MACHINE_EVENTS(LV_EVENT_VISITORS, LV_FIELD_VISIT)
#undef LV_REQUEST_VISITORS
#undef LV_EVENT_VISITORS
#undef LV_VISITORS
#undef LV_FIELD_VISIT

// The body of a record: its fields, then its data.
template <class Record>
void EncodeBody(Writer& out, const Record& record) {
  VisitFields(record, [&](const auto& field) { out.Put(field); });
  out.PutData(record.data);
}

// Fills a record from a body; false when the body is shorter than the
// fields. The record's data then views the rest of the body.
template <class Record>
bool DecodeBody(std::string_view body, Record* record) {
  Reader in(body);
  bool ok = true;
  VisitFields(*record, [&](auto& field) { ok = ok && in.Get(&field); });
  if (ok) {
    record->data = in.Rest();
  }
  return ok;
}

// A whole frame: header and body of a record.
template <class Record>
std::string EncodeFrame(const Record& record, ULONG sequence, USHORT flags) {
  Writer out;
  out.bytes().reserve(kHeaderSize + 64 + record.data.size());
  FrameHeader header;
  header.kind = static_cast<USHORT>(Record::kind);
  header.flags = flags;
  header.sequence = sequence;
  out.Put(header.length);
  out.Put(header.kind);
  out.Put(header.flags);
  out.Put(header.sequence);
  EncodeBody(out, record);
  const ULONG length = static_cast<ULONG>(out.bytes().size() - kHeaderSize);
  std::memcpy(out.bytes().data(), &length, sizeof length);
  return std::move(out.bytes());
}

// The header at the start of 12 bytes.
FrameHeader DecodeHeader(const unsigned char* bytes);

}  // namespace machine_protocol
