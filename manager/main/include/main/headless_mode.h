// The manager without windows (`Lorvik --headless [file.lorvk]`): opens the
// named configuration or the default one, starts the service, writes the
// information output to standard output and the port rows on SIGUSR1 and at
// the end, and stops in the order of the exit algorithm on SIGTERM or SIGINT.
// With a record file, it writes the channels' frames to it as a candump log.
#pragma once

#include <string>
#include <vector>

namespace name_main {

struct HeadlessOptions {
  std::string file;         // the configuration; empty: the default one
  bool demo = false;        // the shipped demonstration with its peer
  int seconds = -1;         // end after this many seconds; -1: not given (the demonstration: 5)
  bool keepRunning = false; // run until a signal, also in the demonstration
  std::string record;       // candump log of every frame while the service runs; empty: none
  bool verbose = false;     // the trace lines of the channel search too
};

// Parses the arguments after "--headless"; false with `error` set when they
// make no sense.
bool ParseHeadlessArgs(const std::vector<std::string>& args, HeadlessOptions& options,
                       std::string& error);

// Runs the headless mode; the process's exit status.
int RunHeadless(const HeadlessOptions& options);

}  // namespace name_main
