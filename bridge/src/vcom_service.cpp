// Start and stop of the bridge service: the CAN channels with their send
// threads, then the port thread that connects them to the driver.
#include "vcom.h"

#include "frame_builder.h"
#include "port_data.h"

#include <cstdio>

CVCom::~CVCom() {
  Stop();
  Reset();
}

int CVCom::Start(DWORD p1, DWORD p2, DWORD p3) {
  if (running.load()) {
    return 1;
  }
  if (portThread != nullptr && !portThread->Ended()) {
    return 0;  // the port thread of the last run is still busy with the shared buffers
  }
  // A channel whose machine is gone is opened on the one serving now.
  if (runPortThread && channel->Lost()) {
    channel->Reopen();
  }
  state->params.Set(p1, p2, p3);
  for (const auto& route : routeList) {
    route->SetInitConfig(state->params.Timing());
    if (route->Start() == 0) {
      StopRoutes();
      return 0;
    }
  }
  running.store(true);
  if (runPortThread) {
    portThread = std::make_shared<CPortThread>(state, routeList, channel);
    portThread->Start();
  }
  return 1;
}

int CVCom::Stop() {
  if (!running.load()) {
    return 1;
  }
  StopRoutes();
  running.store(false);
  if (portThread == nullptr || portThread->Stop()) {
    portThread.reset();
  } else {
    std::printf("port thread did not end in time\n");  // it keeps what it uses alive
  }
  return 1;
}

void CVCom::StopRoutes() {
  for (const auto& route : routeList) {
    route->Stop();
  }
}

void CVCom::QueuePortData(USHORT portNo, const BYTE* bytes, DWORD length) {
  {
    std::shared_lock guard(state->mapLock);
    ::QueuePortData(*state, portNo, bytes, length);
  }
  for (const auto& route : routeList) {
    route->SendQueued();
  }
}

void QueuePortData(ServiceState& state, USHORT portNo, const BYTE* bytes, DWORD length) {
  const auto found = state.portMap.find(portNo);
  if (found == state.portMap.end()) {
    return;
  }
  _tagVComInfo* port = found->second;
  state.WatchRoom(portNo);
  CANFrame* frames = state.splitBuffer.data();
  const int n = BuildFrames(portNo, bytes, length, frames, ServiceState::kSplitFrames);
  port->Push(frames, n);
}
