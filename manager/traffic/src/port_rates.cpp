// Byte rates of the ports from samples of their counters (see port_rates.h).
#include <traffic/port_rates.h>

namespace name_traffic {

void PortRates::Sample(unsigned short port, long long txBytes, long long rxBytes) {
  const std::int64_t now = clock_.NowUs();
  auto& samples = ports_[port];
  // A counter that went down was reset, so older samples are dropped rather than giving a negative
  // rate.
  if (!samples.empty() && (txBytes < samples.back().tx || rxBytes < samples.back().rx)) {
    samples.clear();
  }
  samples.push_back({now, txBytes, rxBytes});
  while (samples.size() > 2 && samples[1].atUs <= now - kWindowUs) samples.pop_front();
}

PortRates::Rate PortRates::Of(unsigned short port) const {
  const auto found = ports_.find(port);
  // Fewer than two samples, or all of them at one time, give the default Rate.
  if (found == ports_.end() || found->second.size() < 2) return {};
  const Counters& first = found->second.front();
  const Counters& last = found->second.back();
  const std::int64_t span = last.atUs - first.atUs;
  if (span <= 0) return {};
  const double seconds = static_cast<double>(span) / 1e6;
  return {static_cast<double>(last.tx - first.tx) / seconds,
          static_cast<double>(last.rx - first.rx) / seconds};
}

}  // namespace name_traffic
