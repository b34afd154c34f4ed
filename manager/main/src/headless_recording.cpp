// The headless mode's recording of the trace (see headless_recording.h).
#include "main/headless_recording.h"

#include <iostream>

namespace name_main {

bool CHeadlessRecording::Open(const std::string& path, std::string& error) {
  m_path = path;
  // The recorder exists after any call of Open, even a failed one, but Poll and Finish test only
  // m_tap.
  m_recorder = std::make_unique<name_traffic::Recorder>(path);
  if (!m_recorder->Ok()) {
    error = "cannot create the record file " + path;
    return false;
  }
  // Open gives nothing when the trace is already held; Poll and Finish then do nothing.
  m_tap = name_traffic::TapPoller::Open();
  if (!m_tap) {
    error = "the trace of this process is already taken";
    return false;
  }
  return true;
}

void CHeadlessRecording::Poll() {
  if (!m_tap) return;
  const auto batch = m_tap->Poll();
  // Frames the tap dropped are only counted here; Finish reports the total.
  m_recorder->Add(batch.entries, batch.count);
  m_missed += batch.missed;
}

void CHeadlessRecording::Finish() {
  if (!m_tap) return;
  // One last Poll takes the frames that came after the loop's final poll, before the tap is
  // released.
  Poll();
  m_tap.reset();
  if (m_missed > 0) {
    std::cerr << "Lorvik: " << m_missed << " frames are missing from " << m_path
              << " (the recording fell behind)" << std::endl;
  }
  if (!m_recorder->Ok()) {
    std::cerr << "Lorvik: the record file " << m_path << " could not take every frame"
              << std::endl;
  }
}

}  // namespace name_main
