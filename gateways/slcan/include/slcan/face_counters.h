// What a bus's SLCAN face has carried, over all its programs' sessions.
#pragma once

#include <atomic>
#include <cstdint>

namespace slcan {

struct FaceCounters {
  std::atomic<std::uint64_t> opens{0};        // programs that opened the terminal
  std::atomic<std::uint64_t> framesIn{0};     // frames the program put on the bus
  std::atomic<std::uint64_t> framesOut{0};    // frames written to the program
  std::atomic<std::uint64_t> framesLost{0};   // frames for a program that did not read
  std::atomic<std::uint64_t> malformed{0};    // lines that did not parse, overlong ones
};

}  // namespace slcan
