// lvmachine, the machine server program. Started by the first program that
// needs the machine (or by hand, as a service):
//   lvmachine [--dir FOLDER] [--stay]
// FOLDER defaults to the machine state folder. Settings in "machine.ini"
// of the folder, section [Machine]: Stay=1 keeps the server running without
// clients; LingerMilliseconds (default 3000) is how long it waits after its
// last client before it ends. Its lines go to standard error and, with no
// terminal there, to lvmachine.log in the folder (server_log.h). SIGTERM
// and SIGINT end it in order (machine_server.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <common/command_line.h>
#include <common/thread_caches.h>

#include "machine_server.h"
#include "server_log.h"
#include "stop_signals.h"
#include "win32/machine_dir.h"
#include "win32/profile.h"
#include "win32/registry_log.h"

namespace {

constexpr char kUsage[] =
    "usage: lvmachine [--dir FOLDER] [--stay]\n"
    "The machine server: its drivers, registry, buses and gateways, for the\n"
    "programs of one machine state folder.\n"
    "  --dir FOLDER  the machine state folder (default $LORVIK_MACHINE_DIR, else\n"
    "                $XDG_STATE_HOME/lorvik, else ~/.local/state/lorvik)\n"
    "  --stay        keep running without clients (a service); with a server\n"
    "                running, wait for it to end and serve in its place\n"
    "  --help        show this help\n"
    "  --version     show the version\n";

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  bool stay = false;
  const std::vector<lorvik::CommandOption> options{
      {"dir", true, [&dir](const std::string& value) { dir = value; return !value.empty(); }},
      {"stay", false, [&stay](const std::string&) { return stay = true; }}};
  if (const auto status = lorvik::ReadCommandLine(argc, argv, "lvmachine", kUsage, options)) {
    return *status;
  }
  // Two threads per terminal link and more per client pass requests,
  // completions and bytes to each other: with per-thread caches the
  // server's resident memory still climbed by 2 MB in the three minutes
  // after the warm-up of 2,047 busy ports. Without them it stays flat, and
  // a request through the substrate costs about 0.1 us more.
  lorvik::RunWithoutThreadCaches(argv);
  // The server is the machine: its own Windows calls use the substrate in
  // the process, never another server.
  setenv("LORVIK_MACHINE", "private", 1);
  machine::ServerOptions server;
  if (!dir.empty()) {
    // Absolute, so that the links it publishes hold from any folder.
    std::error_code ignored;
    setenv("LORVIK_MACHINE_DIR", std::filesystem::absolute(dir, ignored).c_str(), 1);
  }
  // Before the first thread starts, so that every thread leaves them to it.
  server.stop_fd = machine::BlockStopSignals();
  try {
    server.dir = win32::MachineStateDir();
    win32::CheckMachineDevDir(server.dir);
  } catch (const std::filesystem::filesystem_error& error) {
    std::fprintf(stderr, "lvmachine: %s\n", error.what());
    return 1;
  }
  machine::OpenServerLog(server.dir);
  // From here on, before the drivers read the registry: a hive moved aside
  // as unreadable at its first load is named in the log.
  win32::SetRegistryLog(machine::LogLine);
  const std::string settings = (server.dir / "machine.ini").string();
  server.stay = stay || GetPrivateProfileIntA("Machine", "Stay", 0, settings.c_str()) != 0;
  server.linger = std::chrono::milliseconds(
      GetPrivateProfileIntA("Machine", "LingerMilliseconds", 3000, settings.c_str()));
  const int code = machine::RunMachineServer(server);
  // Drivers' threads may still run: end without running destructors.
  std::fflush(nullptr);
  _exit(code);
}
