// dev/buses: written and read back, paths with spaces, lines that do not
// parse skipped.
#include <slcan/published_buses.h>

#include <gtest/gtest.h>

namespace slcan {
namespace {

TEST(PublishedBuses, ReadsBackWhatItWrites) {
  const std::vector<BusLink> links = {{"can0", "/home/a b/.local/state/lorvik/dev/can0"},
                                      {"vbus", "/tmp/dev/vbus"}};
  const auto back = ParsePublishedBuses(FormatPublishedBuses(links));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, "can0");
  EXPECT_EQ(back[0].link, links[0].link);
  EXPECT_EQ(back[1].link, links[1].link);
  EXPECT_TRUE(ParsePublishedBuses("\n can0\ncan1\ncan2 \n").empty());
  EXPECT_EQ(ParsePublishedBuses("can3 /x").size(), 1u);
}

}  // namespace
}  // namespace slcan
