// The headless mode's recording of the trace (`--record FILE`): every frame
// the process's channels send and receive, written to FILE as a candump log
// while the service runs.
#pragma once

#include <traffic/recorder.h>
#include <traffic/tap_poller.h>

#include <memory>
#include <string>

namespace name_main {

class CHeadlessRecording {
 public:
  // Creates the file and opens the frame tap; false with `error` set when
  // either cannot be done.
  bool Open(const std::string& path, std::string& error);
  // Writes what the tap holds now (the headless loop calls it regularly).
  void Poll();
  // Writes the rest; says on standard error how many frames the trace
  // missed or that the file could not take them.
  void Finish();

 private:
  std::string m_path;
  std::unique_ptr<name_traffic::Recorder> m_recorder;
  std::unique_ptr<name_traffic::TapPoller> m_tap;
  unsigned long long m_missed = 0;
};

}  // namespace name_main
