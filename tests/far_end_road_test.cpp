// A port mapped to a device type whose far end is outside Orbalink's own
// buses, back to back over the types: the network CAN converter (12)
// pointed at the bus server and an SLCAN adapter (0x41) on a bus's SLCAN
// terminal (dev/can0). The port's bytes reach the far end as frames with the
// port's identifier, and the far end's frames come back out of the port,
// through the real bridge and Orbalink's back end. The SocketCAN type (0x40)
// has its own tests on a kernel's CAN stack (tests/kernel/).
#include <testing/e2e_machine.h>

#include <slcan/face_service.h>
#include <socketcand/bus_server.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {
namespace {

// What lies beyond the channel: it sets up the port's mapping and then
// reads and writes frames at the far end.
class FarEnd {
 public:
  virtual ~FarEnd() = default;
  // Why it cannot run here; empty when it can.
  virtual std::string Unavailable() const { return {}; }
  // Fills the mapping's device type and where its far end is.
  virtual void Map(VComMapItem& item) = 0;
  // The frames the far end receives within two seconds, up to `count`.
  virtual std::vector<CANFrame> Frames(size_t count) = 0;
  virtual void Send(ULONG id, const std::string& bytes) = 0;
};

// A node of the machine's virtual bus can0 as the far end.
class BusFarEnd : public FarEnd {
 public:
  std::vector<CANFrame> Frames(size_t count) override {
    return Machine::ReceiveFrames(*peer_, count);
  }
  void Send(ULONG id, const std::string& bytes) override { Machine::SendBytes(*peer_, id, bytes); }

 protected:
  std::shared_ptr<orbalink::BusNode> peer_ = Machine::Peer(0, 0);
};

class ConverterFarEnd : public BusFarEnd {
 public:
  ConverterFarEnd() {
    socketcand::ServerSettings settings;
    settings.port = 0;
    server_ = std::make_unique<socketcand::BusServer>(settings);
    server_->Start(error_);
  }
  ~ConverterFarEnd() override { server_->Stop(); }
  std::string Unavailable() const override { return error_; }
  void Map(VComMapItem& item) override {
    item.DevType = 12;
    item.IPAddr = "127.0.0.1";
    item.DevPort = server_->Port();
  }

 private:
  std::string error_;
  std::unique_ptr<socketcand::BusServer> server_;
};

// A folder of this process's own under the temporary folder, made.
std::filesystem::path MadeFolder(const std::string& name) {
  const auto dir =
      std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

class SlcanFarEnd : public BusFarEnd {
 public:
  SlcanFarEnd()
      : dir_(MadeFolder("slcan-road")),
        faces_(dir_, slcan::FaceSettings{}, [](const std::string&) {}) {}
  ~SlcanFarEnd() override { std::filesystem::remove_all(dir_); }
  void Map(VComMapItem& item) override {
    item.DevType = 0x41;
    item.DevName = (dir_ / "dev" / "can0").string();
  }

 private:
  std::filesystem::path dir_;
  slcan::FaceService faces_;
};

struct FarEndCase {
  const char* name;
  std::function<std::unique_ptr<FarEnd>()> make;
};

void PrintTo(const FarEndCase& c, std::ostream* out) { *out << c.name; }

class FarEndRoad : public Machine, public ::testing::WithParamInterface<FarEndCase> {
 protected:
  void SetUp() override {
    Machine::SetUp();
    far = GetParam().make();
    ASSERT_EQ(far->Unavailable(), "");
    InstallDevices(1);
    ASSERT_EQ(InstallPorts({5}), (std::vector<DWORD>{5}));
    VComMapItem item = Mapping(5, 0, 0, 0);
    far->Map(item);
    ASSERT_EQ(QAddVComMap(&item, 1), 1);
    ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 1);
  }
  void TearDown() override {
    Machine::TearDown();
    far.reset();
  }

  std::unique_ptr<FarEnd> far;
};

TEST_P(FarEndRoad, BytesOfAPortReachTheFarEndAndComeBack) {
  Application app(5);
  ASSERT_TRUE(app.Open());
  ASSERT_TRUE(app.SetReadTimeout(200));
  const std::string text = "to the far end and back";
  EXPECT_EQ(app.Write(text), text.size());
  const auto frames = far->Frames(3);
  ASSERT_EQ(frames.size(), 3u);
  std::string carried;
  for (const CANFrame& frame : frames) {
    EXPECT_EQ(frame.id, 5u);
    EXPECT_EQ(frame.extended, 0);
    carried.append(frame.data, frame.data + frame.length);
  }
  EXPECT_EQ(carried, text);

  far->Send(5, "reply from the bus");
  EXPECT_EQ(app.ReadExactly(18), "reply from the bus");
  EXPECT_TRUE(Eventually([] { return Record(5)->RxBytes.load() == 18; }));
  EXPECT_EQ(Record(5)->TxBytes.load(), static_cast<LONG>(text.size()));
}

INSTANTIATE_TEST_SUITE_P(
    DeviceTypes, FarEndRoad,
    ::testing::Values(
        FarEndCase{"NetworkConverter", [] { return std::make_unique<ConverterFarEnd>(); }},
        FarEndCase{"SlcanAdapter", [] { return std::make_unique<SlcanFarEnd>(); }}),
    [](const ::testing::TestParamInfo<FarEndCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
