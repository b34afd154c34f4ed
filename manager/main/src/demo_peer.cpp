// The demonstration peer: COM5 and COM6 written and read with plain Windows
// calls, and a virtual-bus node answering COM5's frames.
#include <win32/win32.h>

#include "main/demo_peer.h"

#include <common/can_types.h>
#include <common/serial_ioctl.h>
#include <orbalink/virtual_bus.h>

#include <chrono>
#include <string>

namespace name_main {
namespace {

constexpr ULONG kReadWaitMs = 20;
constexpr DWORD kBusChannel = 0;
constexpr unsigned kBitRate = 1'000'000;

HANDLE OpenPort(int com) {
  const std::string path = "\\\\.\\COM" + std::to_string(com);
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    // A fixed 20 ms total read timeout makes ReadFile return within that time even when the port
    // has nothing to send.
    SERIAL_TIMEOUTS timeouts{0, 0, kReadWaitMs, 0, 0};
    DWORD returned = 0;
    DeviceIoControl(handle, IOCTL_SERIAL_SET_TIMEOUTS, &timeouts, sizeof timeouts, nullptr, 0,
                    &returned, nullptr);
  }
  return handle;
}

// An unopened port is skipped. Otherwise one write is followed by one read of up to 256 bytes.
void WriteAndDrain(HANDLE port, const std::string& text) {
  if (port == INVALID_HANDLE_VALUE) return;
  DWORD done = 0;
  WriteFile(port, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  char buffer[256];
  ReadFile(port, buffer, sizeof buffer, &done, nullptr);
}

}  // namespace

// The thread starts running Run as soon as it is constructed.
CDemoPeer::CDemoPeer(unsigned periodMs) : m_periodMs(periodMs), m_thread([this] { Run(); }) {}

// Setting stop ends Run's loop after at most one more pass, including its sleep. Join waits for
// the ports to be closed.
CDemoPeer::~CDemoPeer() {
  m_stop = true;
  m_thread.join();
}

void CDemoPeer::Run() {
  // Bit time 1'000'000'000 / 1'000'000 = 1000 ns.
  auto node = orbalink::BusNode::Join(orbalink::Bus::Shared(0, kBusChannel),
                                      std::chrono::nanoseconds(1'000'000'000 / kBitRate), true);
  HANDLE com5 = OpenPort(5);
  HANDLE com6 = OpenPort(6);
  for (unsigned n = 0; !m_stop; ++n) {
    WriteAndDrain(com5, "hello " + std::to_string(n));
    WriteAndDrain(com6, "echo " + std::to_string(n));
    CANFrame frame{};
    // Drains every queued frame each pass, answering each frame with id 5 with a two-byte "ok"
    // frame.
    while (node->Receive(&frame, 1, 0) == 1) {
      if (frame.id != 5) continue;
      CANFrame answer{};
      answer.id = 5;
      answer.length = 2;
      answer.data[0] = 'o';
      answer.data[1] = 'k';
      node->Transmit(&answer, 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(m_periodMs));
  }
  if (com5 != INVALID_HANDLE_VALUE) CloseHandle(com5);
  if (com6 != INVALID_HANDLE_VALUE) CloseHandle(com6);
}

}  // namespace name_main
