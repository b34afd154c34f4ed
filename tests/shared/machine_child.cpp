// A program of the shared-machine tests, run as a process of its own on the
// test's machine. Commands (one per run; it answers on stdout, then holds
// what it opened until its stdin closes):
//   connect           reaches the machine; prints "connected"
//   write N TEXT      opens \\.\COMN and writes TEXT; prints "written <bytes>"
//   read N            opens \\.\COMN, prints "reading" and reads without time-out
//   regset PATH volatile|persistent
//                     makes the HKEY_LOCAL_MACHINE key PATH with value "v" = "x";
//                     prints "set"
//   regget PATH       prints "x" (the value "v" of PATH) or "missing"
//   regports COUNT    writes the instance keys of COUNT ports as an install
//                     does (PortKeyPath(i) with PortName, Index, FriendlyName,
//                     each call tried again while the machine restarts);
//                     prints "acked <i>" after each, then "done"
//   install N PORT    installs N port devices through lvbridge and names the
//                     first one COMPORT; prints "installed"
//   devices           prints the number of port devices and whether COM5 opens
//   bus-echo          joins the virtual CAN bus of card 0, channel 0 through
//                     Orbalink (1 Mbit/s, paced); prints "joined", then sends
//                     every frame it receives back with 0x100 added to its id
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <common/lvbridge_exports.h>
#include <orbalink/orbalink.h>

#include <atomic>
#include <thread>

#include "port_keys.h"
#include "win32/win32.h"

namespace {

void HoldUntilStdinCloses() {
  while (std::getchar() != EOF) {
  }
}

void Say(const std::string& line) {
  std::puts(line.c_str());
  std::fflush(stdout);
}

HANDLE OpenPort(const char* number) {
  const std::string name = std::string("\\\\.\\COM") + number;
  return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

constexpr DWORD kVirtualBus = 1;

// The bus-echo command: a node on bus (0, 0) answering every frame.
bool EchoOnBus() {
  CANInitConfig config{};
  config.AccMask = 0xFFFFFFFF;
  config.Timing0 = 0x00;
  config.Timing1 = 0x14;
  if (VCI_OpenDevice(kVirtualBus, 0, 0) != 1 || VCI_InitCAN(kVirtualBus, 0, 0, &config) != 1 ||
      VCI_StartCAN(kVirtualBus, 0, 0) != 1) {
    return false;
  }
  Say("joined");
  std::atomic<bool> done{false};
  std::thread answer([&done] {
    CANFrame frames[64];
    while (!done.load()) {
      const LONG got = VCI_Receive(kVirtualBus, 0, 0, frames, 64, 50);
      for (LONG i = 0; i < got; ++i) {
        frames[i].id += 0x100;
        while (VCI_Transmit(kVirtualBus, 0, 0, &frames[i], 1) != 1 && !done.load()) {
          Sleep(1);
        }
      }
    }
  });
  HoldUntilStdinCloses();
  done = true;
  answer.join();
  VCI_CloseDevice(kVirtualBus, 0);
  return true;
}

// Tries a registry call until it succeeds, for about 10 s while a killed
// machine is started again.
template <typename Call>
bool Retried(Call call) {
  for (int tries = 0; tries < 2000; ++tries) {
    if (call() == ERROR_SUCCESS) {
      return true;
    }
    Sleep(5);
  }
  return false;
}

bool WritePortKeys(int count) {
  for (int i = 0; i < count; ++i) {
    const PortKeyValues values(i);
    HKEY key = nullptr;
    const bool written =
        Retried([&] {
          return RegCreateKeyExA(HKEY_LOCAL_MACHINE, PortKeyPath(i).c_str(), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        }) &&
        Retried([&] {
          return RegSetValueExA(key, "PortName", 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(values.port_name.c_str()),
                                static_cast<DWORD>(values.port_name.size() + 1));
        }) &&
        Retried([&] {
          return RegSetValueExA(key, "Index", 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&values.index), sizeof values.index);
        }) &&
        Retried([&] {
          return RegSetValueExA(key, "FriendlyName", 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(values.friendly_name.c_str()),
                                static_cast<DWORD>(values.friendly_name.size() + 1));
        });
    if (key != nullptr) {
      RegCloseKey(key);
    }
    if (!written) {
      return false;
    }
    Say("acked " + std::to_string(i));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "connect") {
    // Opening a name nobody has is enough to reach the machine.
    const HANDLE none = CreateFileA("\\\\.\\NoSuchDevice", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    Say(none == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND ? "connected"
                                                                                : "failed");
  } else if (command == "write" && argc == 4) {
    const HANDLE port = OpenPort(argv[2]);
    DWORD written = 0;
    if (port == INVALID_HANDLE_VALUE ||
        !WriteFile(port, argv[3], static_cast<DWORD>(std::strlen(argv[3])), &written, nullptr)) {
      Say("failed " + std::to_string(GetLastError()));
    } else {
      Say("written " + std::to_string(written));
    }
  } else if (command == "read" && argc == 3) {
    const HANDLE port = OpenPort(argv[2]);
    if (port == INVALID_HANDLE_VALUE) {
      Say("failed " + std::to_string(GetLastError()));
    } else {
      Say("reading");
      char byte;
      DWORD read = 0;
      ReadFile(port, &byte, 1, &read, nullptr);
      Say("read " + std::to_string(read));
    }
  } else if (command == "regset" && argc == 4) {
    HKEY key = nullptr;
    const DWORD options =
        std::strcmp(argv[3], "volatile") == 0 ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE;
    const bool made = RegCreateKeyExA(HKEY_LOCAL_MACHINE, argv[2], 0, nullptr, options,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS &&
                      RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"),
                                     2) == ERROR_SUCCESS;
    Say(made ? "set" : "failed");
    RegCloseKey(key);
  } else if (command == "regget" && argc == 3) {
    HKEY key = nullptr;
    char value[16] = {};
    DWORD size = sizeof value - 1;
    const bool found =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, argv[2], 0, KEY_READ, &key) == ERROR_SUCCESS &&
        RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
            ERROR_SUCCESS;
    Say(found ? value : "missing");
    if (key != nullptr) {
      RegCloseKey(key);
    }
  } else if (command == "regports" && argc == 3) {
    Say(WritePortKeys(std::atoi(argv[2])) ? "done" : "failed");
  } else if (command == "install" && argc == 4) {
    const INT count = std::atoi(argv[2]);
    const DWORD port = static_cast<DWORD>(std::atoi(argv[3]));
    DWORD list[16];
    INT length = 16;
    bool ok = QInstallDriver(count, 1) == 1;
    for (int tries = 0; ok && tries < 2500 && QGetInsDriverCount() < count; ++tries) {
      Sleep(2);
    }
    ok = ok && QGetInsDriverCount() == count && QInstallVCom(&port, 1, list, &length) == 1;
    Say(ok ? "installed" : "failed");
  } else if (command == "devices" && argc == 2) {
    const HANDLE port = OpenPort("5");
    Say(std::to_string(QGetInsDriverCount()) +
        (port == INVALID_HANDLE_VALUE ? " COM5 closed" : " COM5 opens"));
    if (port != INVALID_HANDLE_VALUE) {
      CloseHandle(port);
    }
  } else if (command == "bus-echo" && argc == 2) {
    if (!EchoOnBus()) {
      Say("failed");
      return 1;
    }
    return 0;
  } else {
    Say("usage");
    return 2;
  }
  HoldUntilStdinCloses();
  return 0;
}
