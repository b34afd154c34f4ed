// CTrafficFeed: polling the tap, recording and replaying.
#include "main/traffic_feed.h"

#include <traffic/candump_file.h>
#include <traffic/channel_sink.h>

namespace name_main {

using namespace name_traffic;

// Each polled batch from the tap goes to the load meter, then to the recorder when one is running,
// then to the frame store unless paused; Poll returns the batch's frame count, or 0 when the tap
// could not be opened. StartRecording swaps in a new recorder only once it opened, optionally with
// the store's current filter. StartReplay reads a candump file and replays its frames on a channel
// through a replay thread.
CTrafficFeed::CTrafficFeed(const Clock& clock) : m_poller(TapPoller::Open()), m_load(clock) {}

CTrafficFeed::~CTrafficFeed() = default;

std::size_t CTrafficFeed::Poll() {
  if (!m_poller) return 0;
  const TapPoller::Batch batch = m_poller->Poll();
  m_load.Add(batch.entries, batch.count);
  if (m_recorder) m_recorder->Add(batch.entries, batch.count);
  // Pausing holds back only the store: load and recording still see every frame.
  if (!m_paused) {
    m_store.Add(batch.entries, batch.count);
    m_store.AddMissed(batch.missed);
  }
  return batch.count;
}

bool CTrafficFeed::StartRecording(const std::string& path, bool filtered) {
  auto recorder = std::make_unique<Recorder>(path, filtered ? m_store.Filter() : FrameFilter{});
  // A recorder that failed to open leaves any running recording in place.
  if (!recorder->Ok()) return false;
  m_recorder = std::move(recorder);
  return true;
}

bool CTrafficFeed::StartReplay(const std::string& path, ChannelKey channel, unsigned bitRate,
                               ReplayTiming timing) {
  CandumpLog log;
  if (!ReadCandumpFile(path, log) || log.frames.empty()) return false;
  auto sink = OpenChannelSink(channel, bitRate);
  if (!sink) return false;
  // The running replay is destroyed before the new one is built, so the two never exist at once.
  m_replay.reset();
  m_replay = std::make_unique<ReplayThread>(std::move(sink), std::move(log.frames), timing);
  return true;
}

}  // namespace name_main
