// CCANRouteMgr: one CAN channel (device type, device index, CAN channel) of
// the service, the records of the ports carried on it, and its send thread.
//
// Map edits (AddPorts, RemovePorts, RemoveAllPorts) and Start/Stop run on the
// caller's thread while the service is stopped. Sending walks the port list
// as it was at Start and pops the ports' frame queues, in turns that hold the
// turn lock: the port thread's own (SendQueued: frames go out on the thread
// that queued them while the cycle has room) and the send thread's (frames
// that waited for a later cycle, or for the library). ReceiveFrames runs on
// the channel's receive thread (port_thread.h). A send thread that has not
// ended when Stop gives up waiting keeps its manager and those port records
// alive until it ends, so they may be removed from the map meanwhile.
#pragma once

#include "send_cycle.h"
#include "service_state.h"
#include "vcom_info.h"

#include <common/can_types.h>
#include <common/vcom_map_item.h>
#include <orbalink/frame_tap.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CCANRouteMgr : public std::enable_shared_from_this<CCANRouteMgr> {
 public:
  static constexpr auto kStopWait = std::chrono::milliseconds(3000);
  static constexpr int kReceiveFrames = 4096;  // frames taken per receive

  // The channel, the Ferrox settings and the device name are copied from the item that
  // created the manager.
  CCANRouteMgr(const VComMapItem& item, std::shared_ptr<ServiceState> state);
  ~CCANRouteMgr();
  CCANRouteMgr(const CCANRouteMgr&) = delete;
  CCANRouteMgr& operator=(const CCANRouteMgr&) = delete;

  // Port list (caller's thread, service stopped).
  void AddPorts(const VComMapItem* items, int count);
  void RemovePorts(const VComMapItem* items, int count);
  void RemoveAllPorts();
  int PortCount() const { return static_cast<int>(ports.size()); }
  _tagVComInfo* Port(int index) const { return ports[static_cast<std::size_t>(index)].get(); }

  // Channel (caller's thread).
  void SetInitConfig(USHORT timing);
  // 1 when running (opening the device if this is its first started
  // channel), 0 when the device cannot be opened or an abandoned send
  // thread of this manager still runs.
  int Start();
  // Idempotent; waits up to kStopWait for the send thread.
  void Stop();
  bool IsRunning() const { return running.load(); }

  using PortList = std::vector<std::shared_ptr<_tagVComInfo>>;

  // What sending keeps from one turn to the next: the ports it walks, its
  // cycle, and the frames the library refused (they stay at the front of
  // the buffer, each with the index of its port, and go first).
  struct SendState {
    SendState(PortList ports, const ServiceParams& params);
    PortList ports;
    std::vector<CANFrame> buffer;
    std::vector<std::size_t> owners;
    int carried = 0;
    CSendCycle cycle;
    // After a turn: frames may wait for a later cycle (a port or the cycle
    // had no room left for them) or for the library (carried).
    bool waiting = false;
  };
  // How the send thread sleeps after a turn: until `deadline` (none: no
  // deadline), and whether frames queued meanwhile end the sleep.
  struct SendSleep {
    std::optional<CSendCycle::Clock::time_point> deadline;
    bool onFrames;
  };
  // A send state over the current port list and parameters (tests).
  SendState NewSendState() const { return SendState(ports, state->params); }
  // One turn of sending at `now`: starts a new cycle once the last one is
  // over (refused frames count in it again, for their ports), takes the
  // frames its room allows, hands them to the library and counts the ports'
  // TxBytes for what it took. Tests call it with time of their own.
  SendSleep SendTurn(SendState& send, CSendCycle::Clock::time_point now);

  // The thread that queued frames on this channel's ports (the port thread):
  // when frames were queued since its last call, sends them at once in a
  // turn of its own while the cycle has room, and wakes the send thread for
  // those that must wait (or for all, when the send thread is in a turn).
  void SendQueued();
  // The same with a send state and time of the caller's (tests): whether the
  // send thread must be woken.
  bool SendQueuedTurn(SendState& send, CSendCycle::Clock::time_point now);

  // Send thread steps (GatherFrames over the current port list, as the
  // first gathering of a cycle of `limit` frames), also called directly by
  // tests.
  int GatherFrames(CANFrame* buffer, int limit);
  // Hands frames to the library, at most 16 per call, until all are taken
  // or a call takes none; returns how many were taken, from the first on.
  int TransmitFrames(const CANFrame* frames, int n);

  // The channel's receive thread (one thread at a time per manager): waits
  // up to `waitMs` for frames received on the channel, takes as many as fit
  // in out[used..capacity) and appends their port data records, counting
  // the ports' RxBytes under the map lock; whether frames were received.
  bool ReceiveFrames(BYTE* out, int capacity, int& used, INT waitMs = 0);
  // Received frames ignored because they claimed more than 8 data bytes.
  unsigned long long MalformedFrames() const { return malformedFrames.load(); }
  // Received frames that reached no port (malformed ones included); also in
  // every port record of the channel as PassedOver.
  LONGLONG PassedOver() const { return passedOver.load(); }

  const BYTE DevType;
  const BYTE DevIndex;
  const BYTE CANIndex;
  const std::string IPAddr;
  const DWORD DevPort;
  const DWORD LocalPort;
  const std::string DevName;

 private:
  void SendThread();
  // Hands the frames in the send buffer to the library; those it refused
  // stay, in order.
  void TransmitCarried(SendState& send);
  // Appends the records of the frames that reach a port; returns how many
  // frames were passed over.
  LONGLONG AppendRecords(const CANFrame* frames, int n, BYTE* out, int& used);
  // The mapped port a received frame is data of, or none (under the map lock).
  _tagVComInfo* PortOf(const CANFrame& frame) const;
  // Adds to the channel's count of frames passed over and shows it in the
  // records of its ports (under the map lock).
  void CountPassedOver(LONGLONG frames);
  // The frame tap's entries of received frames, each with the port it went
  // to (under the map lock), and of sent frames, with the port each came from.
  void RecordReceived(const CANFrame* frames, int n);
  void RecordSent(const CANFrame* frames, const std::size_t* owners, const PortList& ports, int n);
  // One turn of each port, as far as the cycle has room for it and it for
  // the port; also notes in owners[i] (when given) the index of the port
  // frame i came from. `left` becomes whether frames may have stayed behind.
  int GatherFrames(const PortList& from, CANFrame* buffer, std::size_t* owners,
                   CSendCycle& cycle, bool& left);
  bool SendThreadEnded();

  std::shared_ptr<ServiceState> state;
  PortList ports;  // insertion order; owned (shared with a running send thread)
  CANInitConfig initConfig{};
  std::atomic<bool> running{false};
  int nextPort = 0;  // under turnLock: rotating start of GatherFrames
  // Held for a turn of sending; Stop waits for a turn of the port thread
  // before the channel closes.
  std::mutex turnLock;
  std::unique_ptr<SendState> sendState;  // under turnLock; made by Start
  // Receive thread only: the target of VCI_Receive.
  std::vector<CANFrame> receiveBuffer = std::vector<CANFrame>(kReceiveFrames);
  std::vector<orbalink::tap::Entry> tapEntries;  // receive thread only
  std::atomic<unsigned long long> malformedFrames{0};
  std::atomic<LONGLONG> passedOver{0};

  std::shared_ptr<CSendWake> sendWakeup = std::make_shared<CSendWake>();  // also held by the ports
  std::thread sendThread;
  std::mutex sendLock;  // guards sendEnded; pairs with sendWake
  std::condition_variable sendWake;  // Stop wakes the pause; the thread reports its end
  bool sendEnded = true;
};
