// Gateways to the Linux world for every COM port the qelvcan driver names:
// a pseudo-terminal published as the link dev/COMn in the machine state
// folder, and an RFC 2217 server on TCP (settings: gateways.ini, see
// gateway_settings.h). Programs outside the Windows layer (pyserial,
// picocom, minicom, socat, screen, tools on other computers) use the ports
// through them with their own serial settings; the gateway opens \\.\COMn
// only while one of them uses it.
//
// The service follows the driver's COM names (re-read every
// Options::rescan_ms and on Rescan), making the gateways of a name when it
// appears and removing them when it goes. While it runs it keeps the file
// dev/ports up to date (published_ports.h), and reports what happens as log
// lines (ports appearing and going, users coming and going, refusals).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/gateway_settings.h"
#include "serial/published_ports.h"

namespace serial {

class GatewayService {
 public:
  struct Options {
    std::filesystem::path state_dir;  // the machine state folder
    GatewaySettings settings;
    std::function<void(const std::string&)> log;  // any thread
    int rescan_ms = 1000;
  };

  explicit GatewayService(Options options);
  // Stops the service and removes every gateway (links and dev/ports included).
  ~GatewayService();
  GatewayService(const GatewayService&) = delete;
  GatewayService& operator=(const GatewayService&) = delete;

  // Starts the service thread; false when its descriptors could not be made.
  bool Start();
  // Reads the driver's COM names now instead of at the next rescan, and
  // waits until the gateways follow them. Only after a successful Start.
  void Rescan();
  // The ports served now.
  std::vector<PortInfo> Ports() const;
  // Programs holding a terminal and RFC 2217 clients served now, with
  // sessions whose user has gone while their bytes still drain (any thread).
  int Sessions() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace serial
