// Cutting a port's bytes into CAN frames (see frame_builder.h).
#include "frame_builder.h"

#include <algorithm>

// Example: 20 bytes with maxFrames 2 need 3 frames; the first 8 bytes are skipped, leaving 12,
// which are built as frames of 8 and 4 bytes.
int BuildFrames(USHORT portNo, const BYTE* bytes, DWORD length, CANFrame* frames, int maxFrames) {
  // Counted in 64 bits so that adding 7 cannot wrap for a length near the DWORD limit.
  unsigned long long n = (static_cast<unsigned long long>(length) + 7) / 8;
  if (n > static_cast<unsigned long long>(maxFrames)) {
    const unsigned long long skipped = n - static_cast<unsigned long long>(maxFrames);
    bytes += skipped * 8;
    length -= static_cast<DWORD>(skipped * 8);
    n = static_cast<unsigned long long>(maxFrames);
  }
  for (unsigned long long i = 0; i < n; ++i) {
    CANFrame& frame = frames[i];
    frame = CANFrame{};
    frame.id = portNo;
    // Bytes still uncut at frame i; only the last frame gets fewer than 8.
    const DWORD left = length - static_cast<DWORD>(i * 8);
    frame.length = static_cast<BYTE>(std::min<DWORD>(left, 8));
    std::copy_n(bytes + i * 8, frame.length, frame.data);
  }
  return static_cast<int>(n);
}
