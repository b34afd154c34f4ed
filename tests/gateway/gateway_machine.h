// Fixture of the gateway tests: the end-to-end machine (bridge, driver,
// service running) with COM5 and COM6 mapped to echo CAN channels, and the
// gateway service inside the same process, serving them as terminals and
// RFC 2217 servers to programs in child processes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <testing/e2e_machine.h>
#include "serial/gateway_service.h"
#include "gateway/outside_client.h"

namespace e2e {

class GatewayMachine : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    InstallDevices(2);
    ASSERT_EQ(InstallPorts({5, 6}), (std::vector<DWORD>{5, 6}));
    const VComMapItem items[] = {Mapping(5, channel_type, 0, 0), Mapping(6, channel_type, 0, 1)};
    ASSERT_EQ(QAddVComMap(items, 2), 1);
    ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, send_count), 1);
    state_dir = std::getenv("LORVIK_MACHINE_DIR");
    // Free ports the system picks, so that test programs never collide.
    std::ofstream(state_dir / "gateways.ini") << "[rfc2217]\nPortBase=0\n";
    StartGateway();
  }

  void TearDown() override {
    service.reset();
    Machine::TearDown();
  }

  void StartGateway() {
    serial::GatewayService::Options options;
    options.state_dir = state_dir;
    options.settings = serial::LoadGatewaySettings(state_dir / "gateways.ini");
    options.log = [this](const std::string& line) {
      std::lock_guard lock(log_mutex);
      log.push_back(line);
    };
    service = std::make_unique<serial::GatewayService>(std::move(options));
    ASSERT_TRUE(service->Start());
    service->Rescan();
  }

  // Restarts the gateway with a closing wait of `seconds`.
  void SetClosingWait(int seconds) {
    service.reset();
    std::ofstream(state_dir / "gateways.ini")
        << "[rfc2217]\nPortBase=0\n[serial]\nClosingWaitSeconds=" << seconds << "\n";
    StartGateway();
  }

  std::string Link(int com) const { return (state_dir / "dev" / ("COM" + std::to_string(com))).string(); }

  std::string Url(int com) const {
    for (const serial::PortInfo& port : service->Ports()) {
      if (port.com == com) {
        return port.url;
      }
    }
    return {};
  }

  bool Logged(const std::string& text) {
    std::lock_guard lock(log_mutex);
    for (const std::string& line : log) {
      if (line.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  std::string LogText() {
    std::lock_guard lock(log_mutex);
    std::string text;
    for (const std::string& line : log) {
      text += line + "\n";
    }
    return text;
  }

  // Reads back a setting through the port's serial requests.
  template <class Record>
  static Record Get(Application& app, ULONG code) {
    Record record{};
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(app.Handle(), code, nullptr, 0, &record, sizeof record, &returned,
                                nullptr));
    return record;
  }

  // Checks the settings an outside program left on COM`com` once the
  // gateway has let it go: baud rate, line control and hardware flow control.
  static void ExpectPortSettings(int com, ULONG baud, const SERIAL_LINE_CONTROL& line,
                                 bool hardware_flow) {
    ASSERT_TRUE(Eventually([com] { return PortFree(com); }));
    Application app(com);
    ASSERT_TRUE(app.Open());
    EXPECT_EQ(Get<SERIAL_BAUD_RATE>(app, IOCTL_SERIAL_GET_BAUD_RATE).BaudRate, baud);
    const auto in_force = Get<SERIAL_LINE_CONTROL>(app, IOCTL_SERIAL_GET_LINE_CONTROL);
    EXPECT_EQ(in_force.StopBits, line.StopBits);
    EXPECT_EQ(in_force.Parity, line.Parity);
    EXPECT_EQ(in_force.WordLength, line.WordLength);
    const auto flow = Get<SERIAL_HANDFLOW>(app, IOCTL_SERIAL_GET_HANDFLOW);
    EXPECT_EQ((flow.ControlHandShake & SERIAL_CTS_HANDSHAKE) != 0, hardware_flow);
    EXPECT_EQ((flow.FlowReplace & SERIAL_RTS_MASK),
              hardware_flow ? SERIAL_RTS_HANDSHAKE : SERIAL_RTS_CONTROL);
  }

  // Whether an application of the Windows layer can open the port (the
  // gateway has let it go).
  static bool PortFree(int com) {
    Application app(com);
    return app.Open();
  }

  // Frames each port may send per cycle of the service, and the type of
  // the channels COM5 and COM6 are mapped to (channels 0 and 1 of card 0).
  DWORD send_count = kVComSendCount;
  BYTE channel_type = kEchoCan;
  std::filesystem::path state_dir;
  std::unique_ptr<serial::GatewayService> service;
  std::mutex log_mutex;
  std::vector<std::string> log;
};

// The same with each port sending up to 16 frames a cycle (128 kB/s), so
// that megabytes pass in seconds.
class FastGatewayMachine : public GatewayMachine {
 protected:
  FastGatewayMachine() { send_count = 16; }
};

// COM5 and COM6 on the virtual buses (0, 0) and (0, 1), where a test joins
// as a peer node.
class BusGatewayMachine : public FastGatewayMachine {
 protected:
  BusGatewayMachine() { channel_type = kVirtualBus; }
};

}  // namespace e2e
