// The machine server: one per machine state folder, as one kernel per
// computer. It hosts the kernel substrate with its drivers and serves every
// program of the machine over the Unix socket "machine.sock" in the folder.
//
// Lifetime: "machine.lock" in the folder is held for the server's whole
// life (it holds the server's process id), so a second server for the same
// folder ends at once (racing starts end with one server). The server ends `linger` after its last client has
// gone, unless `stay` is set (it then runs as a service until signalled).
// A staying server started while another one serves the folder waits for
// that one to end and then serves in its place, so the machine stays.
//
// SIGTERM or SIGINT (read from `stop_fd`) end the server in order: it stops
// listening, ends its clients' connections (their handles fail as with a
// server gone), closes the gateways and the bus servers, removes its
// socket, links and published files, and syncs the registry store.
//
// The gateways (terminal links and RFC 2217 servers of the COM ports) run
// inside the server for its whole life (machine_gateways.h), and so does
// the socketcand bus server on the buses the machine hosts
// (socketcand_service.h). Another platform service with a program of its
// own is an ordinary client: it reaches the machine through the Windows
// calls of lvwin32 like any program, and keeps the server alive while it is
// connected.
#pragma once

#include <chrono>
#include <filesystem>

namespace machine {

inline constexpr const char* kMachineSocketName = "machine.sock";

struct ServerOptions {
  std::filesystem::path dir;  // the machine state folder
  bool stay = false;
  std::chrono::milliseconds linger{3000};
  int stop_fd = -1;  // readable on SIGTERM or SIGINT (stop_signals.h); -1: none
};

// Runs the server until it ends; returns the process exit code (0 also
// when another server already serves the folder, and after a stop signal).
int RunMachineServer(const ServerOptions& options);

}  // namespace machine
