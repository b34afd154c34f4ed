// CTrafficFeed: the window's side of the frame tap. Each poll takes what the
// tap holds into the trace's store (unless the trace is paused), the bus
// load and a running recording; it also runs a replay of a candump log onto
// a mapped channel. Everything here belongs to the window's thread except
// the replay's own thread.
#pragma once

#include <traffic/bus_load.h>
#include <traffic/channel_key.h>
#include <traffic/frame_store.h>
#include <traffic/recorder.h>
#include <traffic/replay_thread.h>
#include <traffic/tap_poller.h>

#include <cstddef>
#include <memory>
#include <string>

namespace name_main {

class CTrafficFeed {
 public:
  explicit CTrafficFeed(const name_traffic::Clock& clock = name_traffic::SystemClock());
  ~CTrafficFeed();

  // Whether this process's tap could be opened (only one reader may hold it).
  bool Tapped() const { return m_poller != nullptr; }
  // Takes every entry the tap holds; how many.
  std::size_t Poll();

  name_traffic::FrameStore& Store() { return m_store; }
  const name_traffic::BusLoad& Load() const { return m_load; }
  void SetPaused(bool paused) { m_paused = paused; }
  bool Paused() const { return m_paused; }

  // Records every frame from now on, or only those the trace's filter takes.
  bool StartRecording(const std::string& path, bool filtered);
  void StopRecording() { m_recorder.reset(); }
  const name_traffic::Recorder* Recording() const { return m_recorder.get(); }

  // Replays the candump log at `path` onto `channel` (its bus at `bitRate`);
  // false when the file cannot be read or holds no frame.
  bool StartReplay(const std::string& path, name_traffic::ChannelKey channel, unsigned bitRate,
                   name_traffic::ReplayTiming timing);
  void StopReplay() { m_replay.reset(); }
  const name_traffic::ReplayThread* Replay() const { return m_replay.get(); }

 private:
  std::unique_ptr<name_traffic::TapPoller> m_poller;
  name_traffic::FrameStore m_store;
  name_traffic::BusLoad m_load;
  std::unique_ptr<name_traffic::Recorder> m_recorder;
  std::unique_ptr<name_traffic::ReplayThread> m_replay;
  bool m_paused = false;
};

}  // namespace name_main
