// The one table of requests between the user-mode layer of a program (the
// client) and the machine server. Everything else of the protocol follows
// from it (machine/protocol.h): the request and reply records, their
// encoding, the size checks the server makes before it reads a request, the
// server's dispatch table and the names used in traces.
//
// A row: REQUEST(name, answer, (request fields), request data limit,
//                      (reply fields), reply data limit)
// - answer: kReply (the server answers with the reply record), kCompletion
//   (no reply; the request's end comes later as a `completion` event with
//   the request id the client chose), kNone (no answer at all).
// - fields: FIELD(type, name) ..., fixed-width types only; they are sent
//   in this order, packed, in the machine's byte order (client and server
//   run on the same computer).
// - data: after the fixed fields a record may carry variable bytes (a path,
//   written bytes, an input buffer); the limit is the most it may carry.
//
// EVENT(name, (fields), data limit) rows are messages the server sends on
// its own.
#pragma once

#include "win32/guid.h"
#include "win32/machine_bus.h"
#include "win32/types.h"

namespace machine_protocol {

inline constexpr ULONG kProtocolVersion = 2;
// Longest device path, registry path or name carried in a request.
inline constexpr ULONG kMaxPath = 4096;
// Most bytes one read, write or device control request moves each way.
inline constexpr ULONG kMaxTransfer = 4u << 20;
// Most bytes of the interface path list.
inline constexpr ULONG kMaxList = 1u << 16;
// Most bytes of one registry value.
inline constexpr ULONG kMaxValue = 1u << 20;
// Most frames one bus request or event carries.
inline constexpr ULONG kMaxBusFrames = 256;
inline constexpr ULONG kMaxBusBytes = kMaxBusFrames * sizeof(win32::MachineBusFrame);
// Most bus nodes one client may have joined at once.
inline constexpr ULONG kMaxBusNodes = 256;

}  // namespace machine_protocol

#define LV_MACHINE_REQUESTS(REQUEST, FIELD)                                                    \
  /* First request of every connection: versions must match. */                              \
  REQUEST(hello, kReply, (FIELD(ULONG, version) FIELD(ULONG, process_id)), 0,                \
          (FIELD(ULONG, version) FIELD(ULONG, process_id)), 0)                               \
  /* Opens the device the path (data) names; `file` is valid on success. */                  \
  REQUEST(open, kReply, (FIELD(ULONG, reserved)), machine_protocol::kMaxPath,                         \
          (FIELD(LONG, status) FIELD(ULONG, file)), 0)                                       \
  /* The client's last handle of the file is gone: cleanup, then close. */                   \
  REQUEST(close, kReply, (FIELD(ULONG, file)), 0, (FIELD(ULONG, reserved)), 0)               \
  REQUEST(read, kCompletion,                                                                 \
          (FIELD(ULONG, file) FIELD(ULONG, length) FIELD(ULONGLONG, request)), 0, (), 0)     \
  /* data: the bytes to write. */                                                            \
  REQUEST(write, kCompletion, (FIELD(ULONG, file) FIELD(ULONGLONG, request)),                \
          machine_protocol::kMaxTransfer, (), 0)                                                      \
  /* data: the input buffer. */                                                              \
  REQUEST(device_control, kCompletion,                                                       \
          (FIELD(ULONG, file) FIELD(ULONG, code) FIELD(ULONG, output_length)                 \
               FIELD(ULONGLONG, request)),                                                   \
          machine_protocol::kMaxTransfer, (), 0)                                                      \
  REQUEST(cancel, kNone, (FIELD(ULONG, file) FIELD(ULONGLONG, request)), 0, (), 0)           \
  /* Reply data: the enabled interfaces' paths, each ended by a zero. */                     \
  REQUEST(list_interfaces, kReply, (FIELD(GUID, interface_class)), 0,                        \
          (FIELD(ULONG, count)), machine_protocol::kMaxList)                                          \
  /* The machine's registry (HKEY_LOCAL_MACHINE). data: the key path            */           \
  /* (`path_length` bytes), then a value name (`name_length` bytes, or the rest */           \
  /* of the data), then the bytes of a value being set.                         */           \
  REQUEST(reg_open_key, kReply, (FIELD(ULONG, path_length)), machine_protocol::kMaxPath,              \
          (FIELD(LONG, error)), 0)                                                           \
  REQUEST(reg_create_key, kReply, (FIELD(ULONG, path_length) FIELD(ULONG, make_volatile)),   \
          machine_protocol::kMaxPath, (FIELD(LONG, error) FIELD(ULONG, disposition)), 0)              \
  REQUEST(reg_delete_key, kReply, (FIELD(ULONG, path_length) FIELD(ULONG, whole_tree)),      \
          machine_protocol::kMaxPath, (FIELD(LONG, error)), 0)                                        \
  /* Reply data: the sub-key's name. */                                                      \
  REQUEST(reg_enum_key, kReply, (FIELD(ULONG, path_length) FIELD(ULONG, index)),             \
          machine_protocol::kMaxPath, (FIELD(LONG, error)), machine_protocol::kMaxPath)                        \
  REQUEST(reg_set_value, kReply,                                                             \
          (FIELD(ULONG, path_length) FIELD(ULONG, name_length) FIELD(ULONG, type)),          \
          2 * machine_protocol::kMaxPath + machine_protocol::kMaxValue, (FIELD(LONG, error)), 0)               \
  /* Reply data: the value's bytes. */                                                       \
  REQUEST(reg_query_value, kReply, (FIELD(ULONG, path_length)), 2 * machine_protocol::kMaxPath,       \
          (FIELD(LONG, error) FIELD(ULONG, type)), machine_protocol::kMaxValue)                       \
  /* Reply data: the value's name (`name_length` bytes), then its bytes. */                  \
  REQUEST(reg_enum_value, kReply, (FIELD(ULONG, path_length) FIELD(ULONG, index)),           \
          machine_protocol::kMaxPath,                                                                 \
          (FIELD(LONG, error) FIELD(ULONG, type) FIELD(ULONG, name_length)),                 \
          machine_protocol::kMaxPath + machine_protocol::kMaxValue)                                            \
  REQUEST(reg_delete_value, kReply, (FIELD(ULONG, path_length)), 2 * machine_protocol::kMaxPath,      \
          (FIELD(LONG, error)), 0)                                                           \
  REQUEST(reg_flush_key, kReply, (FIELD(ULONG, path_length)), machine_protocol::kMaxPath,             \
          (FIELD(LONG, error)), 0)                                                           \
  /* The machine's virtual CAN buses. A node joins bus (device, channel) under */            \
  /* a number the client chooses (new for each join); its frames then come as  */            \
  /* bus_frames events. bit_time: nanoseconds per bit, used when paced.        */            \
  REQUEST(bus_join, kReply,                                                                  \
          (FIELD(ULONG, node) FIELD(ULONG, device) FIELD(ULONG, channel) FIELD(ULONG, paced)  \
               FIELD(ULONGLONG, bit_time)),                                                  \
          0, (FIELD(LONG, status)), 0)                                                       \
  /* data: MachineBusFrame records. Reply: how many the bus accepted. */                    \
  REQUEST(bus_transmit, kReply, (FIELD(ULONG, node)), machine_protocol::kMaxBusBytes,                 \
          (FIELD(LONG, accepted)), 0)                                                        \
  REQUEST(bus_leave, kNone, (FIELD(ULONG, node)), 0, (), 0)

#define LV_MACHINE_EVENTS(EVENT, FIELD)                                                        \
  /* A read, write or device control request ended; data: its output. */                     \
  EVENT(completion,                                                                          \
        (FIELD(ULONGLONG, request) FIELD(LONG, status) FIELD(ULONGLONG, information)),       \
        machine_protocol::kMaxTransfer)                                                               \
  /* Frames on a node's bus; data: MachineBusFrame records. dropped: frames  */              \
  /* dropped for the node since the last event because it fell behind.       */              \
  EVENT(bus_frames, (FIELD(ULONG, node) FIELD(ULONG, dropped)), machine_protocol::kMaxBusBytes)
