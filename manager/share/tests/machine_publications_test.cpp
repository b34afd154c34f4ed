// The manager's reader of what the machine publishes: dev/ports and dev/buses
// lines (spaces in paths, "-" for none, lines that do not parse skipped), the
// names of a Buses setting, the host of an address and whether it is
// loopback, and the files read from a machine folder.
#include <share/machine_publications.h>

#include <gtest/gtest.h>

#include <fstream>

namespace name_share {
namespace {

// Of the nine lines, only COM5, COM6 and COM2048 parse. COM0 and COM2049 are out of range, COMx
// has no number, "COM7 /x" has one space, "nonsense" lacks COM, and the blank line is skipped. The
// last line parses without a newline.
TEST(MachinePublications, PortsLines) {
  const auto ports = ParsePublishedPorts(
      "COM5 /home/a b/dev/COM5 rfc2217://127.0.0.1:22005\n"
      "COM6 - -\n"
      "COM0 /x rfc2217://h:1\nCOM2049 /x -\nCOMx /x -\nCOM7 /x\nnonsense\n\n"
      "COM2048 /dev/COM2048 rfc2217://[::1]:1");
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].com, 5);
  EXPECT_EQ(ports[0].link, "/home/a b/dev/COM5");
  EXPECT_EQ(ports[0].url, "rfc2217://127.0.0.1:22005");
  EXPECT_EQ(ports[1].com, 6);
  // Fields written as "-" become empty strings.
  EXPECT_EQ(ports[1].link, "");
  EXPECT_EQ(ports[1].url, "");
  EXPECT_EQ(ports[2].com, 2048);
}

TEST(MachinePublications, BusesAndBusNames) {
  // " vbus /x" starts with a space and "nospace" has none, so only can0 and the second vbus
  // remain; the second vbus keeps the space in its link.
  const auto buses =
      ParsePublishedBuses("can0 /s/dev/can0\n vbus /x\nnospace\nvbus /s t/dev/vbus\n");
  ASSERT_EQ(buses.size(), 2u);
  EXPECT_EQ(buses[0].name, "can0");
  EXPECT_EQ(buses[1].link, "/s t/dev/vbus");
  // "=0:1" has an empty name and "plain" has no '=', so both are dropped; spaces around the names
  // are trimmed.
  EXPECT_EQ(ParseBusNames(" can0=0:0, vbus = 1:2 ,=0:1,plain"),
            (std::vector<std::string>{"can0", "vbus"}));
}

TEST(MachinePublications, HostsAndLoopback) {
  const struct {
    const char* address;
    const char* host;
    bool loopback;
  } cases[] = {
      {"rfc2217://127.0.0.1:22005", "127.0.0.1", true},
      {"rfc2217://[::1]:22005", "::1", true},
      {"127.8.9.10:29536", "127.8.9.10", true},
      {"[::ffff:127.0.0.1]:1", "::ffff:127.0.0.1", true},
      {"0.0.0.0:29536", "0.0.0.0", false},
      {"rfc2217://[::]:22005", "::", false},
      {"192.168.1.7:2217", "192.168.1.7", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(HostOf(c.address), c.host);
    EXPECT_EQ(IsLoopbackHost(HostOf(c.address)), c.loopback);
  }
}

TEST(MachinePublications, ReadFromTheMachineFolder) {
  const std::filesystem::path dir = std::getenv("LORVIK_MACHINE_DIR");
  // Removing these first makes every reader see a folder with nothing published.
  for (const char* name : {"dev", "socketcand.address", "gateways.ini"}) {
    std::filesystem::remove_all(dir / name);
  }
  // Missing files give nullopt, a missing Buses key gives the four default names, and a missing
  // AllowedClients gives an empty string.
  EXPECT_FALSE(ReadPublishedPorts(dir));
  EXPECT_FALSE(ReadPublishedBuses(dir));
  EXPECT_FALSE(ReadSocketcandAddress(dir));
  EXPECT_EQ(ReadSocketcandBusNames(dir),
            (std::vector<std::string>{"can0", "can1", "can2", "can3"}));
  EXPECT_EQ(ReadAllowedClients(dir, "rfc2217"), "");

  std::filesystem::create_directories(dir / "dev");
  std::ofstream(dir / "dev" / "ports") << "COM5 /l rfc2217://0.0.0.0:22005\n";
  // An empty buses file reads successfully and yields no buses, unlike a missing one.
  std::ofstream(dir / "dev" / "buses") << "";
  std::ofstream(dir / "socketcand.address") << "127.0.0.1:29536\n";
  std::ofstream(dir / "gateways.ini")
      << "[socketcand]\nBuses=vbus=1:2\n[rfc2217]\nAllowedClients= 10.0.0.0/8 \n";
  ASSERT_TRUE(ReadPublishedPorts(dir));
  EXPECT_EQ(ReadPublishedPorts(dir)->at(0).url, "rfc2217://0.0.0.0:22005");
  ASSERT_TRUE(ReadPublishedBuses(dir));
  EXPECT_TRUE(ReadPublishedBuses(dir)->empty());
  EXPECT_EQ(ReadSocketcandAddress(dir), "127.0.0.1:29536");
  EXPECT_EQ(ReadSocketcandBusNames(dir), (std::vector<std::string>{"vbus"}));
  EXPECT_EQ(ReadAllowedClients(dir, "rfc2217"), "10.0.0.0/8");
  // The socketcand section has no AllowedClients key, so it reads empty, while the rfc2217 value
  // came back trimmed.
  EXPECT_EQ(ReadAllowedClients(dir, "socketcand"), "");
}

}  // namespace
}  // namespace name_share
