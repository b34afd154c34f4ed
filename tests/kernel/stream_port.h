// The port of a kernel test as a streaming program opens it: 921,600 baud,
// reads that wait up to 200 ms, and a receive queue that holds all a test
// sends at once, so that the reading thread of a slow machine cannot
// overrun it.
#pragma once

#include <testing/e2e_machine.h>

#include <gtest/gtest.h>

#include <memory>

namespace e2e {

inline void OpenStreamPort(USHORT port, std::unique_ptr<Application>& app) {
  app = std::make_unique<Application>(port);
  ASSERT_TRUE(app->Open());
  ASSERT_TRUE(app->SetBaudRate(921600));
  ASSERT_TRUE(app->SetReadTimeout(200));
  SERIAL_QUEUE_SIZE sizes{1 << 20, 4096};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(app->Handle(), IOCTL_SERIAL_SET_QUEUE_SIZE, &sizes, sizeof sizes,
                              nullptr, 0, &returned, nullptr));
}

}  // namespace e2e
