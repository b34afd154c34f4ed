// Loading ".lorvk" files into the bridge and saving them back.
#include <sys/resource.h>

#include <csignal>

#include "cfg_test_support.h"

namespace name_config {
namespace {

using LorvkFile = cfg_testing::CfgMachine;

// Gives the same 512-digit Install text that Save writes for these ports.
std::string Install(const std::vector<DWORD>& ports) { return EncodeInstallBitmap(ports); }

// Mappings and installed ports must survive a load, a save under a new name, and a reload into a
// cleared bridge.
TEST_F(LorvkFile, ASavedConfigurationLoadsBackWithTheSameMappingsAndPorts) {
  const std::string first = Write("a.lorvk",
      "[NetCfg]\nCANBaud=20\nCANSendCount=8\nCANSendInterval=3\nVComSendCount=1\n"
      "[DevConfig]\nCount=3\nConfig0=5|1|0|0|bus A\nConfig1=7|2|0|0|echo\nConfig2=6|1|0|0|bus B\n"
      "[ComCfg]\nInstall=" + Install({5, 6, 7}) + "\n");
  auto cfg = Load(first);
  // The mapping list follows the bridge: channel by channel, ports in order.
  const std::vector<std::string> expected = {"5:1:0:0:bus A", "6:1:0:0:bus B", "7:2:0:0:echo"};
  EXPECT_EQ(BridgeMappings(), expected);
  EXPECT_EQ(ListMappings(*cfg), expected);
  EXPECT_EQ(cfg->Data().InstalledPorts, (std::vector<DWORD>{5, 6, 7}));
  EXPECT_TRUE(cfg->IsInstalled(6));
  EXPECT_FALSE(cfg->IsInstalled(8));
  EXPECT_FALSE(cfg->IsInstalled(5000));
  // The first start parameter packs CANSendCount above CANBaud: (8 << 16) + 20.
  EXPECT_EQ(cfg->Data().StartParam1(), (8u << 16) + 20);
  EXPECT_FALSE(cfg->IsModified());
  // COM7 is installed and mapped, so an application can open it once the configuration is loaded.
  e2e::Application com7(7);
  EXPECT_TRUE(com7.Open());

  cfg->SetPath(PathOf("b.lorvk"));
  cfg->SetModified(TRUE);
  ASSERT_TRUE(cfg->Save());
  // A successful Save clears the modified mark.
  EXPECT_FALSE(cfg->IsModified());
  // Saved mappings come in port order, numbered again from Config0, with Count written after them.
  EXPECT_EQ(Read(PathOf("b.lorvk")),
            "[NetCfg]\nCANBaud=20\nCANSendCount=8\nCANSendInterval=3\nVComSendCount=1\n"
            "[DevConfig]\nConfig0=5|1|0|0|bus A\nConfig1=6|1|0|0|bus B\nConfig2=7|2|0|0|echo\n"
            "Count=3\n[ComCfg]\nInstall=" + Install({5, 6, 7}) + "\n");
  // The configuration is dropped and the bridge's map reset, so the reload starts from an empty
  // bridge.
  cfg.reset();
  QResetVComMap();
  const auto again = Load(PathOf("b.lorvk"));
  EXPECT_EQ(BridgeMappings(), expected);
  EXPECT_EQ(again->Data().InstalledPorts, (std::vector<DWORD>{5, 6, 7}));
  EXPECT_EQ(layer.progress.Dialogs().size(), 1u);  // the second load found every port
}

// Absent keys default to CANBaud 0, CANSendCount 16, CANSendInterval 1 and VComSendCount 2.
// Numbers keep their low 16 bits (70000 gives 4464, -1 gives 65535), and "0x14" reads only its
// leading 0. Keys Config0 to Count − 1 are tried. A missing key is skipped, a line with too few
// fields is dropped, "config01" is not taken for Config1, and a negative Count reads nothing. When
// two lines name one port, the later one wins.
TEST_F(LorvkFile, LoadingRules) {
  const struct {
    const char* name;
    std::string text;
    USHORT baud, sendCount;
    DWORD interval;
    USHORT vcomCount;
    std::vector<std::string> mappings;
  } cases[] = {
      {"no CANBaud", "[NetCfg]\nCANSendInterval=5\n", 0, 16, 5, 2, {}},
      {"low 16 bits", "[NetCfg]\nCANSendCount=70000\nVComSendCount=-1\nCANBaud=0x14\n", 0, 4464, 1,
       65535, {}},
      {"separators",
       "[DevConfig]\nCount=3\nConfig0=5|1|0|0|\nConfig1=6|1|0|\nConfig2=7|1|0|0|a|b\n", 0, 16, 1, 2,
       {"5:1:0:0:", "7:1:0:0:a|b"}},
      {"Config1 missing", "[DevConfig]\nCount=3\nConfig0=5|1|0|0|x\nConfig2=6|1|0|0|y\n", 0, 16, 1,
       2, {"5:1:0:0:x", "6:1:0:0:y"}},
      {"beyond Count", "[DevConfig]\nCount=1\nConfig0=5|1|0|0|x\nConfig1=6|1|0|0|y\n", 0, 16, 1, 2,
       {"5:1:0:0:x"}},
      {"huge Count", "[DevConfig]\nCount=2147483647\nConfig1=6|1|0|0|y\nconfig01=7|1|0|0|z\n", 0,
       16, 1, 2, {"6:1:0:0:y"}},
      {"negative Count", "[DevConfig]\nCount=-3\nConfig0=6|1|0|0|y\n", 0, 16, 1, 2, {}},
      {"repeated port", "[DevConfig]\nCount=2\nConfig0=5|1|0|0|x\nConfig1=5|1|0|1|y\n", 0, 16, 1, 2,
       {"5:1:0:1:y"}},
      {"empty file", "", 0, 16, 1, 2, {}},
  };
  for (const auto& c : cases) {
    const auto cfg = Load(Write("rules.lorvk", c.text));
    EXPECT_EQ(cfg->Data().CANBaud, c.baud) << c.name;
    EXPECT_EQ(cfg->Data().CANSendCount, c.sendCount) << c.name;
    EXPECT_EQ(cfg->Data().CANSendInterval, c.interval) << c.name;
    EXPECT_EQ(cfg->Data().VComSendCount, c.vcomCount) << c.name;
    EXPECT_EQ(ListMappings(*cfg), c.mappings) << c.name;
    EXPECT_EQ(BridgeMappings(), c.mappings) << c.name;
  }
  // A configuration made as new starts at 0x091C, the 50Kbps code of the dialog's table, and does
  // not create its file.
  const auto fresh = std::make_unique<CCfg>(env, PathOf("new.lorvk"), TRUE);
  EXPECT_EQ(fresh->Data().CANBaud, 0x091C);
  EXPECT_FALSE(std::filesystem::exists(PathOf("new.lorvk")));
}

// A missing file, a folder and an empty path all load the defaults with no mappings or ports, and
// none of them shows a progress dialog.
TEST_F(LorvkFile, UnreadableFilesLoadAsEmptyOnes) {
  std::filesystem::create_directory(PathOf("folder.lorvk"));
  for (const std::string& path : {PathOf("missing.lorvk"), PathOf("folder.lorvk"), std::string()}) {
    const auto cfg = Load(path);
    EXPECT_EQ(cfg->Data().CANSendCount, 16) << path;
    EXPECT_TRUE(cfg->Data().Mappings().empty()) << path;
    EXPECT_TRUE(cfg->Data().InstalledPorts.empty()) << path;
  }
  EXPECT_TRUE(layer.progress.Dialogs().empty());
}

// Loading turns the Install bits into InstalledPorts; saving writes the whole bitmap, so port 5
// alone gives "2" followed by 511 zeros.
TEST_F(LorvkFile, InstallWantsTheBitsPortsAndSavingWritesAll512Digits) {
  auto cfg = Load(Write("ports.lorvk", "[ComCfg]\nInstall=060000\n"));
  EXPECT_EQ(cfg->Data().InstalledPorts, (std::vector<DWORD>{1, 2}));
  cfg = Load(Write("ports.lorvk", "[ComCfg]\nInstall=\n"));
  EXPECT_EQ(cfg->Data().InstalledPorts, (std::vector<DWORD>{1, 2}));  // what exists, none wanted
  cfg->Data().InstalledPorts = {5};
  ASSERT_TRUE(cfg->Save());
  EXPECT_NE(Read(PathOf("ports.lorvk")).find("Install=2" + std::string(511, '0') + "\n"),
            std::string::npos);
}

TEST_F(LorvkFile, LongDescriptionsAreSavedWithTheirFirst230Characters) {
  auto cfg = Load(Write("long.lorvk",
                        "[DevConfig]\nCount=1\nConfig0=5|1|0|0|" + std::string(300, 'd') + "\n"));
  ASSERT_EQ(cfg->Data().Mappings().size(), 1u);
  // Of the line, 254 characters are kept; less the 8 of "5|1|0|0|", that leaves 246 of the 300
  // "d"s, which saving then cuts to 230.
  EXPECT_EQ(cfg->Data().Mappings()[0]->Desc, std::string(254 - 8, 'd'));  // a 255-character read
  ASSERT_TRUE(cfg->Save());
  EXPECT_NE(Read(PathOf("long.lorvk")).find("Config0=5|1|0|0|" + std::string(230, 'd') + "\n"),
            std::string::npos);
}

// After the second load, only its own mapping is in the bridge; the first configuration's two are
// gone.
TEST_F(LorvkFile, ASecondConfigurationReplacesTheFirstInTheBridge) {
  auto first = Load(Write("1.lorvk", "[DevConfig]\nCount=2\nConfig0=5|1|0|0|\nConfig1=6|2|0|0|\n"));
  EXPECT_EQ(BridgeMappings().size(), 2u);
  first.reset();
  const auto second = Load(Write("2.lorvk", "[DevConfig]\nCount=1\nConfig0=9|1|1|1|only\n"));
  EXPECT_EQ(BridgeMappings(), std::vector<std::string>{"9:1:1:1:only"});
}

// ReadsGbk becomes true when a line that is read has to be decoded from GBK. The Ferrox suffix is
// then found in the decoded text. Saving writes UTF-8, so the reloaded file no longer reads as GBK
// but keeps the same description, address and ports.
TEST_F(LorvkFile, GbkFilesAreConvertedAndFerroxMappingsKeepTheirConverter) {
  // "线路" and the suffix in GBK, as an installation on Windows wrote them.
  const std::string gbkLine = "7|12|0|0|\xCF\xDF\xC2\xB7(\xB1\xBE\xBB\xFA\xB6\xCB\xBF\xDA:4001 "
                              "Ferrox\xC9\xE8\xB1\xB8IP:10.1.2.3 \xC9\xE8\xB1\xB8\xB6\xCB\xBF\xDA:8000)";
  auto cfg = Load(Write("gbk.lorvk", "[DevConfig]\nCount=2\nConfig0=" + gbkLine +
                                         "\nConfig1=5|12|0|0|(Local port:0 Ferrox device IP:"
                                         "127.0.0.1 Device port:29536)\n"));
  EXPECT_TRUE(cfg->ReadsGbk());
  const VComMapItem* gateway = Record(7);
  ASSERT_NE(gateway, nullptr);
  EXPECT_EQ(gateway->Desc, "线路(本机端口:4001 Ferrox设备IP:10.1.2.3 设备端口:8000)");
  EXPECT_EQ(gateway->IPAddr, "10.1.2.3");
  EXPECT_EQ(gateway->DevPort, 8000u);
  EXPECT_EQ(gateway->LocalPort, 4001u);
  EXPECT_EQ(Record(5)->IPAddr, "127.0.0.1");
  ASSERT_TRUE(cfg->Save());  // written as UTF-8, read back the same
  cfg = Load(PathOf("gbk.lorvk"));
  EXPECT_FALSE(cfg->ReadsGbk());
  EXPECT_EQ(Record(7)->IPAddr, "10.1.2.3");
  EXPECT_EQ(Record(7)->Desc, "线路(本机端口:4001 Ferrox设备IP:10.1.2.3 设备端口:8000)");
  EXPECT_EQ(Record(5)->DevPort, 29536u);
  // A GBK line left over from a longer save is not read and decides nothing.
  cfg = Load(Write("mixed.lorvk", "[DevConfig]\nCount=1\nConfig0=5|1|0|0|线路\nConfig1=" + gbkLine +
                                      "\n"));
  EXPECT_FALSE(cfg->ReadsGbk());
  EXPECT_EQ(Record(5)->Desc, "线路");
}

// Each line is decoded on its own: valid UTF-8 is kept, a GBK line is converted, and a byte that
// is neither becomes U+FFFD. The save writes all three as UTF-8, so the reload gives the same
// descriptions without GBK.
TEST_F(LorvkFile, EachLineIsDecodedOnItsOwnAndSavedWithoutMojibake) {
  // A UTF-8 line beside a GBK/Latin one: the UTF-8 one stays as it is.
  auto cfg = Load(Write("each.lorvk", "[DevConfig]\nCount=3\nConfig0=5|1|0|0|线路甲\n"
                                      "Config1=6|2|0|0|caf\xE9\nConfig2=7|1|0|0|\xCF\xDF\xC2\xB7\n"));
  EXPECT_TRUE(cfg->ReadsGbk());
  const auto check = [this] {
    EXPECT_EQ(Record(5)->Desc, "线路甲");
    EXPECT_EQ(Record(6)->Desc, "caf\uFFFD");  // a lone 0xE9 is no GBK character either
    EXPECT_EQ(Record(7)->Desc, "线路");
  };
  check();
  ASSERT_TRUE(cfg->Save());
  EXPECT_NE(Read(PathOf("each.lorvk")).find("Config0=5|1|0|0|线路甲\n"), std::string::npos);
  cfg = Load(PathOf("each.lorvk"));
  EXPECT_FALSE(cfg->ReadsGbk());
  check();
}

// Device names reach the bridge's records from suffixes in both languages, and the type 64 line
// with no suffix gets an empty name. Saved under a new name, the five lines come out exactly as
// they were read.
TEST_F(LorvkFile, InterfaceAndTtyMappingsReachTheBridgeWithTheirDeviceNames) {
  const std::string lines =
      "Config0=5|64|0|0|bench(网络接口:vcan0)\nConfig1=6|64|0|1|(Network interface:can1)\n"
      "Config2=7|65|0|0|adapter(串口设备:/dev/ttyUSB0@115200)\n"
      "Config3=8|65|1|0|(TTY device:/dev/ttyACM1)\nConfig4=9|64|0|2|settings\n";
  auto cfg = Load(Write("real.lorvk", "[DevConfig]\nCount=5\n" + lines));
  const auto check = [this] {
    const struct {
      USHORT port;
      const char* name;
    } cases[] = {{5, "vcan0"}, {6, "can1"}, {7, "/dev/ttyUSB0@115200"}, {8, "/dev/ttyACM1"},
                 {9, ""}};
    for (const auto& c : cases) {
      const VComMapItem* record = Record(c.port);
      ASSERT_NE(record, nullptr) << c.port;
      EXPECT_EQ(record->DevName, c.name) << c.port;
    }
  };
  check();
  cfg->SetPath(PathOf("real2.lorvk"));
  cfg->SetModified(TRUE);
  ASSERT_TRUE(cfg->Save());
  EXPECT_EQ(Read(PathOf("real2.lorvk")).find(lines) != std::string::npos, true)
      << Read(PathOf("real2.lorvk"));
  cfg.reset();
  QResetVComMap();
  cfg = Load(PathOf("real2.lorvk"));
  check();
}

// RLIMIT_FSIZE is lowered to the old file's size so the new file cannot be written. SIGXFSZ is
// ignored so that the failing write returns an error instead of ending the process. The save must
// then fail, keep the modified mark and leave the file's text as it was.
TEST_F(LorvkFile, ASaveThatCannotBeWrittenReportsZeroAndLeavesTheFileWhole) {
  const std::string text = "[DevConfig]\nCount=1\nConfig0=5|1|0|0|x\n";
  const std::string path = Write("keep.lorvk", text);
  auto cfg = Load(path);
  cfg->SetModified(TRUE);
  // Files may grow no further than the old one: the new one cannot be written.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit saved = limit;
  limit.rlim_cur = text.size();
  setrlimit(RLIMIT_FSIZE, &limit);
  EXPECT_FALSE(cfg->Save());
  // The old limit is restored before the checks so later writes can grow again.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(cfg->IsModified());
  EXPECT_EQ(Read(path), text);
  // With an empty path there is nowhere to write, so Save fails.
  CCfg nowhere(env, "", TRUE);
  EXPECT_FALSE(nowhere.Save());
}

}  // namespace
}  // namespace name_config
