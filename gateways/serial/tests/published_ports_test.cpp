// dev/ports read back: the lines the gateway writes, folders with spaces,
// lines that do not parse, and the file's absence when no gateway runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "serial/gateway_settings.h"
#include "serial/published_ports.h"
#include "serial/served_port.h"

namespace serial {
namespace {

// Each line holds a COM name, a link and a URL; a dash means no gateway and leaves the field
// empty, and the link may hold spaces, as the third line expects.
TEST(PublishedPorts, LinesReadBackWithNoneForMissingGateways) {
  const auto ports = ParsePublishedPorts(
      "COM5 /home/me/state/dev/COM5 rfc2217://127.0.0.1:22005\n"
      "COM6 - -\n"
      "COM12 /home/my folder/dev/COM12 rfc2217://[::1]:22012");
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].com, 5);
  EXPECT_EQ(ports[0].link, "/home/me/state/dev/COM5");
  EXPECT_EQ(ports[0].url, "rfc2217://127.0.0.1:22005");
  EXPECT_EQ(ports[1].com, 6);
  EXPECT_TRUE(ports[1].link.empty());
  EXPECT_TRUE(ports[1].url.empty());
  EXPECT_EQ(ports[2].link, "/home/my folder/dev/COM12");
  EXPECT_EQ(ports[2].url, "rfc2217://[::1]:22012");
}

TEST(PublishedPorts, LinesThatDoNotParseAreSkipped) {
  // COM0 and COM2049 fall outside the accepted numbers and the long number is refused; a line
  // missing a field, with an empty field from two spaces, or with another prefix is skipped, as
  // are empty and blank lines.
  for (const char* line : {"COM0 a b", "COM2049 a b", "COM99999999999 a b", "COMx a b", "COM7",
                           "COM8 a", "COM9  b", "PORT5 a b", "", " "}) {
    EXPECT_TRUE(ParsePublishedPorts(line).empty()) << line;
  }
}

// With no dev folder the result is nullopt rather than an empty list, which tells apart a machine
// where no gateway runs from one that publishes nothing.
TEST(PublishedPorts, NothingWhenNoGatewayPublishes) {
  const std::filesystem::path dir = std::getenv("LORVIK_MACHINE_DIR");
  std::filesystem::remove_all(dir / "dev");
  EXPECT_FALSE(ReadPublishedPorts(dir).has_value());
  std::filesystem::create_directories(dir / "dev");
  std::ofstream(dir / "dev" / kPortsFile) << "COM5 /x/dev/COM5 -\n";
  const auto ports = ReadPublishedPorts(dir);
  ASSERT_TRUE(ports.has_value());
  ASSERT_EQ(ports->size(), 1u);
  EXPECT_EQ((*ports)[0].link, "/x/dev/COM5");
}

// Before the gateway follows a new COM name, the port is reported as the
// settings will make it.
TEST(PublishedPorts, ServedPortIsThePublishedLineElseWhatTheSettingsMake) {
  const std::filesystem::path dir = std::getenv("LORVIK_MACHINE_DIR");
  std::filesystem::remove_all(dir / "dev");
  // Without a published file, ServedPort gives nothing.
  EXPECT_FALSE(ServedPort(dir, 5).has_value()) << "no gateway runs";
  std::filesystem::create_directories(dir / "dev");
  std::ofstream(dir / "dev" / kPortsFile) << "COM5 /x/dev/COM5 rfc2217://127.0.0.1:40000\n";
  // COM5 is published and keeps its line's URL; the others are worked out from the settings, so
  // PortBase 30000 gives 30007 for COM7, while PortBase=0 or Enabled=0 give a port with an empty
  // URL.
  const struct {
    const char* settings;
    int com;
    const char* url;
  } cases[] = {
      {"", 5, "rfc2217://127.0.0.1:40000"},
      {"", 6, "rfc2217://127.0.0.1:22006"},
      {"[rfc2217]\nAddress=::1\nPortBase=30000\n", 7, "rfc2217://[::1]:30007"},
      {"[rfc2217]\nPortBase=0\n", 7, ""},
      {"[rfc2217]\nCOM7=2217\n", 7, "rfc2217://127.0.0.1:2217"},
      {"[rfc2217]\nEnabled=0\n", 7, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    // Each case rewrites the settings file, so no case sees the keys of the one before.
    std::ofstream(dir / kGatewaySettingsFile) << c.settings;
    const std::optional<PortInfo> port = ServedPort(dir, c.com);
    ASSERT_TRUE(port.has_value());
    EXPECT_EQ(port->url, c.url);
    // An unpublished port's link is COM followed by its number, inside the dev folder of the
    // machine directory.
    if (c.com != 5) {
      EXPECT_EQ(port->link, (dir / "dev" / ("COM" + std::to_string(c.com))).string());
    }
  }
}

}  // namespace
}  // namespace serial
