// Fixture of the end-to-end tests: a fresh machine (the substrate with the
// bus enumerator and qelvcan, an empty machine state folder) driven only
// through lvbridge's exports and the Windows calls, as the manager and an
// application use them, plus a peer node on a virtual CAN bus standing for
// the rest of the bus.
#pragma once

#include <gtest/gtest.h>

#include <common/lvbridge_exports.h>
#include <common/vcom_map_item.h>
#include <orbalink/virtual_bus.h>

#include <common/serial_ioctl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win32/device_io.h"
#include "win32/win32.h"

namespace e2e {

inline constexpr BYTE kVirtualBus = 1;
inline constexpr BYTE kEchoCan = 2;
// QStartVCom's first parameter: CANSendCount 16, bit timing 0x00/0x14 (1 Mbit/s).
inline constexpr DWORD kFirstParam = (16u << 16) | 0x0014;
inline constexpr DWORD kSendInterval = 1;
inline constexpr DWORD kVComSendCount = 2;

// Polls `done` every 2 ms for at most `seconds`; whether it came true.
inline bool Eventually(const std::function<bool()>& done, int seconds = 5) {
  for (int tries = 0; tries < seconds * 500; ++tries) {
    if (done()) {
      return true;
    }
    Sleep(2);
  }
  return done();
}

// The data strings of every value of an HKEY_LOCAL_MACHINE key, in order
// (empty when the key does not exist).
inline std::vector<std::string> ValueTexts(const char* path) {
  std::vector<std::string> texts;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    return texts;
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    BYTE data[256];
    DWORD nameLength = sizeof name;
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) {
      break;
    }
    texts.emplace_back(reinterpret_cast<const char*>(data), size > 0 ? size - 1 : 0);
  }
  RegCloseKey(key);
  return texts;
}

inline bool KeyExists(const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

inline constexpr char kSerialComm[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
inline constexpr char kInstanceKeys[] = "SYSTEM\\CurrentControlSet\\Enum\\Vidurir\\qelvcan";

inline VComMapItem Mapping(USHORT port, BYTE type, BYTE index, BYTE channel) {
  VComMapItem item;
  item.PortNo = port;
  item.DevType = type;
  item.DevIndex = index;
  item.CANIndex = channel;
  return item;
}

class Machine : public ::testing::Test {
 protected:
  void SetUp() override { setenv("ORBALINK_PACING", "off", 1); }
  void TearDown() override {
    QStopVCom();
    QResetVComMap();
  }

  // Asks for `count` port devices and waits for the driver to count them.
  static void InstallDevices(int count) {
    ASSERT_EQ(QInstallDriver(count, QGetInsDriverCount() + 1), 1);
    for (int tries = 0; tries < 500 && QGetInsDriverCount() < count; ++tries) {
      Sleep(2);
    }
    ASSERT_EQ(QGetInsDriverCount(), count);
  }

  // Gives the COM names and returns the list the driver reports.
  static std::vector<DWORD> InstallPorts(std::vector<DWORD> ports, int capacity = 16) {
    std::vector<DWORD> list(static_cast<size_t>(capacity));
    INT length = capacity;
    if (QInstallVCom(ports.data(), static_cast<INT>(ports.size()), list.data(), &length) != 1) {
      ADD_FAILURE() << "QInstallVCom failed";
      return {};
    }
    list.resize(static_cast<size_t>(length));
    return list;
  }

  static VComMapItem* Record(USHORT port) {
    VComMapItem** records = nullptr;
    INT count = 0;
    QGetDev(&records, &count);
    VComMapItem* found = nullptr;
    for (INT i = 0; i < count; ++i) {
      if (records[i]->PortNo == port) {
        found = records[i];
      }
    }
    delete[] records;
    return found;
  }

  // Nodes of the machine's buses, for the tests and their helpers.
 public:
  // Joins the bus of (card index, channel) of the virtual bus type as another node.
  static std::shared_ptr<orbalink::BusNode> Peer(DWORD index, DWORD channel) {
    return orbalink::BusNode::Join(orbalink::Bus::Shared(index, channel),
                                   std::chrono::nanoseconds(1000), false);
  }

  // Receives frames at the peer until `count` arrived or a second passed.
  static std::vector<CANFrame> ReceiveFrames(orbalink::BusNode& peer, size_t count) {
    std::vector<CANFrame> frames;
    for (int tries = 0; tries < 100 && frames.size() < count; ++tries) {
      CANFrame batch[64];
      const LONG got = peer.Receive(batch, 64, 10);
      frames.insert(frames.end(), batch, batch + (got > 0 ? got : 0));
    }
    return frames;
  }

  // A standard data frame carrying up to 8 bytes.
  static CANFrame Frame(ULONG id, const std::string& bytes) {
    CANFrame frame{};
    frame.id = id;
    frame.length = static_cast<BYTE>(std::min<size_t>(8, bytes.size()));
    std::copy_n(bytes.data(), frame.length, frame.data);
    return frame;
  }

  // Sends the frames from the peer in order.
  static void Send(orbalink::BusNode& peer, const std::vector<CANFrame>& frames) {
    for (const CANFrame& frame : frames) {
      ASSERT_TRUE(Eventually([&] { return peer.Transmit(&frame, 1) == 1; }));
    }
  }

  // Sends `bytes` as frames with identifier `id`, 8 bytes a frame, the last
  // one carrying the remainder.
  static void SendBytes(orbalink::BusNode& peer, ULONG id, const std::string& bytes) {
    std::vector<CANFrame> frames;
    for (size_t offset = 0; offset < bytes.size(); offset += 8) {
      frames.push_back(Frame(id, bytes.substr(offset, 8)));
    }
    Send(peer, frames);
  }
};

// An application's handle on a COM port.
class Application {
 public:
  explicit Application(int com) {
    const std::string name = "\\\\.\\COM" + std::to_string(com);
    handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  }
  ~Application() {
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
  }
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  bool Open() const { return handle != INVALID_HANDLE_VALUE; }
  HANDLE Handle() const { return handle; }

  bool SetBaudRate(ULONG baud) {
    DWORD returned = 0;
    return DeviceIoControl(handle, IOCTL_SERIAL_SET_BAUD_RATE, &baud, sizeof baud, nullptr, 0,
                           &returned, nullptr) != FALSE;
  }
  // Reads wait at most `ms` for the first byte instead of without limit.
  bool SetReadTimeout(ULONG ms) {
    SERIAL_TIMEOUTS timeouts{0, 0, ms, 0, 0};
    DWORD returned = 0;
    return DeviceIoControl(handle, IOCTL_SERIAL_SET_TIMEOUTS, &timeouts, sizeof timeouts, nullptr,
                           0, &returned, nullptr) != FALSE;
  }

  DWORD Write(const std::string& bytes) {
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return written;
  }
  std::string Read(DWORD most) {
    std::string bytes(most, '\0');
    DWORD read = 0;
    if (!ReadFile(handle, bytes.data(), most, &read, nullptr)) {
      read = 0;
    }
    bytes.resize(read);
    return bytes;
  }
  // Reads until `count` bytes came or a read found nothing for its time-out
  // `attempts` times in a row.
  std::string ReadExactly(size_t count, int attempts = 10) {
    std::string bytes;
    for (int empty = 0; bytes.size() < count && empty < attempts;) {
      const std::string got = Read(static_cast<DWORD>(count - bytes.size()));
      empty = got.empty() ? empty + 1 : 0;
      bytes += got;
    }
    return bytes;
  }

 private:
  HANDLE handle = INVALID_HANDLE_VALUE;
};

}  // namespace e2e
