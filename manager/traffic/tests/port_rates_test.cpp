// Byte rates of the ports from their counters, on a manual clock.
#include <traffic/port_rates.h>

#include <gtest/gtest.h>

namespace name_traffic {
namespace {

TEST(PortRates, RateOverTheLastTwoSecondsOfSamples) {
  ManualClock clock(0);
  PortRates rates(clock);
  rates.Sample(5, 0, 0);
  EXPECT_DOUBLE_EQ(rates.Of(5).txPerSecond, 0.0);  // one sample: no rate yet
  for (int i = 1; i <= 8; ++i) {
    clock.Advance(500'000);
    rates.Sample(5, 1000LL * i, 200LL * i);  // 2000 bytes/s out, 400 in
  }
  EXPECT_DOUBLE_EQ(rates.Of(5).txPerSecond, 2000.0);
  EXPECT_DOUBLE_EQ(rates.Of(5).rxPerSecond, 400.0);
  clock.Advance(500'000);
  rates.Sample(5, 8000, 1600);  // quiet for half a second: the window shows it
  EXPECT_DOUBLE_EQ(rates.Of(5).txPerSecond, 1500.0);
  EXPECT_DOUBLE_EQ(rates.Of(6).txPerSecond, 0.0);
}

TEST(PortRates, CountersThatStartAgainStartTheSamplesAgain) {
  ManualClock clock(0);
  PortRates rates(clock);
  rates.Sample(5, 50000, 50000);
  clock.Advance(1'000'000);
  rates.Sample(5, 100, 0);  // the service restarted
  EXPECT_DOUBLE_EQ(rates.Of(5).txPerSecond, 0.0);
  clock.Advance(1'000'000);
  rates.Sample(5, 300, 0);
  EXPECT_DOUBLE_EQ(rates.Of(5).txPerSecond, 200.0);
}

}  // namespace
}  // namespace name_traffic
