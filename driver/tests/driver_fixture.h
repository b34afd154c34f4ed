// Fixture for the driver logic tests: port devices made and started as the
// Plug and Play side would, and short helpers to send each kind of request.
#pragma once

#include <deque>
#include <utility>

#include "common/qelvcan_ioctl.h"
#include "fake_platform.h"
#include "qelvcan/qelvcan_driver.h"

namespace qelvcan::testing {

using Bytes = std::vector<UCHAR>;

inline Bytes Ulong(ULONG value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

template <typename T>
Bytes Raw(const T& value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Port data records packed back to back.
inline Bytes Records(const std::vector<std::pair<USHORT, std::string>>& records) {
  Bytes out;
  for (const auto& [com, data] : records) {
    const size_t at = out.size();
    out.resize(at + QELVCAN_PORT_DATA_HEADER);
    WritePortDataHeader(out.data() + at, com, static_cast<ULONG>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

class DriverTest : public ::testing::Test {
 protected:
  using Req = FakeRequest&;

  // Closes every handle still open (ending held requests) and checks that
  // every ring was given back.
  void TearDown() override {
    for (PortRecord& port : ports) {
      if (port.channelOpen) Close(port, true);
      if (port.appOpen) Close(port);
    }
    for (const auto& request : requests) {
      EXPECT_TRUE(request->completed) << "request left uncompleted";
    }
    EXPECT_EQ(platform.poolBytes[kTagRing], 0);
  }

  // A started port device, as AddDevice and IRP_MN_START_DEVICE leave it.
  PortRecord& AddPort() {
    PortRecord& port = ports.emplace_back();
    const ULONG slot = driver.FindFreeSlot();
    EXPECT_NE(slot, kNoSlot);
    driver.EnterSlot(port, slot);
    driver.CountDevice(true);
    driver.ApplyStartValues(port);
    return port;
  }
  PortRecord& NamedPort(ULONG com) {
    PortRecord& port = AddPort();
    EXPECT_EQ(driver.AssignComName(port, com), STATUS_SUCCESS);
    return port;
  }

  NTSTATUS Open(PortRecord& port, bool channel = false) {
    FakeRequest request(0, {}, 0);
    const NTSTATUS status = driver.Create(port, request, channel);
    EXPECT_TRUE(request.completed);
    EXPECT_EQ(request.status, status);
    return status;
  }
  NTSTATUS Close(PortRecord& port, bool channel = false) {
    FakeRequest cleanup(0, {}, 0);
    driver.Cleanup(port, cleanup, channel);
    FakeRequest request(0, {}, 0);
    return driver.Close(port, request, channel);
  }
  // A device control on an application's handle of the port.
  Req Control(PortRecord& port, ULONG code, Bytes input = {}, ULONG outputLength = 0) {
    return Dispatch(port, false, code, std::move(input), outputLength);
  }
  // A device control on the service channel.
  Req ChannelControl(ULONG code, Bytes input = {}, ULONG outputLength = 0) {
    return Dispatch(*channel, true, code, std::move(input), outputLength);
  }
  Req Dispatch(PortRecord& port, bool onChannel, ULONG code, Bytes input, ULONG outputLength) {
    FakeRequest& request = NewRequest(code, std::move(input), outputLength);
    CheckDispatch(request, driver.DeviceControl(port, request, onChannel));
    return request;
  }
  Req Write(PortRecord& port, const std::string& data) {
    FakeRequest& request = NewRequest(0, Text(data), 0);
    CheckDispatch(request, driver.Write(port, request));
    return request;
  }
  Req Read(PortRecord& port, ULONG length) {
    FakeRequest& request = NewRequest(0, Bytes{}, length);
    CheckDispatch(request, driver.Read(port, request));
    return request;
  }
  // POLL on the service channel port; returns the records' bytes.
  Req Poll(ULONG outputLength = 200'000) {
    return ChannelControl(IOCTL_QELVCAN_POLL, {}, outputLength);
  }
  Req Push(const Bytes& records) { return ChannelControl(IOCTL_QELVCAN_PUSH_RX, records); }

  // A named port open by an application, with the service channel on it.
  PortRecord& ServedPort(ULONG com) {
    PortRecord& port = NamedPort(com);
    EXPECT_EQ(Open(port), STATUS_SUCCESS);
    if (channel == nullptr) {
      channel = &port;
      EXPECT_EQ(Open(port, true), STATUS_SUCCESS);
    }
    return port;
  }

  void SetTicksMs(LONGLONG ms) { platform.ticks = ms; }

  FakeRequest& NewRequest(ULONG code, Bytes input, ULONG outputLength) {
    return *requests.emplace_back(std::make_unique<FakeRequest>(code, std::move(input), outputLength));
  }

  FakePlatform platform;
  Driver driver{platform};
  std::deque<PortRecord> ports;
  PortRecord* channel = nullptr;
  std::deque<std::unique_ptr<FakeRequest>> requests;

 private:
  // A dispatch either completes the request or holds it as pending.
  static void CheckDispatch(const FakeRequest& request, NTSTATUS status) {
    if (status == STATUS_PENDING) {
      EXPECT_TRUE(request.pending);
    } else {
      EXPECT_TRUE(request.completed);
      EXPECT_EQ(request.status, status);
    }
  }
};

}  // namespace qelvcan::testing
