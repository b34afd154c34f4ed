// Byte rates of the ports, from samples of their byte counters (the
// bridge's TxBytes and RxBytes, which count every byte even when the trace
// misses frames): the rate over the samples of the last two seconds.
#pragma once

#include <traffic/clock.h>

#include <cstdint>
#include <deque>
#include <map>

namespace name_traffic {

class PortRates {
 public:
  static constexpr std::int64_t kWindowUs = 2'000'000;

  struct Rate {
    double txPerSecond = 0;
    double rxPerSecond = 0;
  };

  explicit PortRates(const Clock& clock) : clock_(clock) {}

  // Samples port's counters now. A counter that went down (the service
  // restarted) starts the port's samples afresh.
  void Sample(unsigned short port, long long txBytes, long long rxBytes);
  // Zero until the port has two samples apart in time.
  Rate Of(unsigned short port) const;
  void Forget(unsigned short port) { ports_.erase(port); }

 private:
  struct Counters {
    std::int64_t atUs;
    long long tx;
    long long rx;
  };

  const Clock& clock_;
  std::map<unsigned short, std::deque<Counters>> ports_;
};

}  // namespace name_traffic
