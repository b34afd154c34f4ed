// The manager's side of the frame tap: opens the process's tap reader and
// takes its entries in batches, for the window's timer or the headless loop
// to hand to the store, the bus load and a recorder.
#pragma once

#include <orbalink/frame_tap.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace name_traffic {

class TapPoller {
 public:
  // Turns the tap on; null when the process's tap already has a reader.
  static std::unique_ptr<TapPoller> Open();

  struct Batch {
    const orbalink::tap::Entry* entries = nullptr;
    std::size_t count = 0;
    unsigned long long missed = 0;  // entries the tap lost since the last poll
  };
  // Everything the tap holds now; valid until the next Poll.
  Batch Poll();

 private:
  explicit TapPoller(std::unique_ptr<orbalink::tap::Reader> reader);

  std::unique_ptr<orbalink::tap::Reader> reader_;
  std::vector<orbalink::tap::Entry> buffer_;
};

}  // namespace name_traffic
