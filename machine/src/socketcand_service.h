// The machine's CAN bus server in the socketcand protocol, run inside the
// machine server so that it starts and ends with the machine and serves the
// buses the machine hosts without a hop: python-can and other tools join
// them as nodes. Settings: section [socketcand] of "gateways.ini" in the
// machine state folder. While it serves, "socketcand.address" in the folder
// holds the address and port it listens on ("127.0.0.1:29536").
#pragma once

#include <filesystem>
#include <memory>

#include <socketcand/bus_server.h>

namespace machine {

inline constexpr const char* kSocketcandAddressFile = "socketcand.address";

// Starts the bus server unless the settings turn it off; null when off or
// when its address cannot be bound (reported on standard error).
std::unique_ptr<socketcand::BusServer> StartSocketcand(const std::filesystem::path& dir);

// Stops it and removes the address file.
void StopSocketcand(std::unique_ptr<socketcand::BusServer> server,
                    const std::filesystem::path& dir);

}  // namespace machine
