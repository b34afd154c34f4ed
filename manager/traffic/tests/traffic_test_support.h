// Tap entries made to order for the traffic tests.
#pragma once

#include <orbalink/frame_tap.h>

#include <cstdint>
#include <initializer_list>

namespace name_traffic::test {

// Extended follows the id (0x7FF gives 0, 0x800 gives 1) and devType is 1. Every data byte raises
// length, so length equals the data count, which the caller keeps within entry.data.
inline orbalink::tap::Entry MakeEntry(std::int64_t timeUs, unsigned long id,
                                      std::initializer_list<unsigned char> data,
                                      unsigned short port = 0,
                                      orbalink::tap::Direction direction =
                                          orbalink::tap::Direction::kReceive) {
  orbalink::tap::Entry entry;
  entry.timeUs = timeUs;
  entry.id = static_cast<ULONG>(id);
  entry.extended = id > 0x7FF ? 1 : 0;
  entry.devType = 1;
  entry.direction = direction;
  entry.port = port;
  for (unsigned char byte : data) entry.data[entry.length++] = byte;
  return entry;
}

}  // namespace name_traffic::test
