// Start and stop of the bridge service, and the port thread's entry to the
// CAN side. The port thread itself is added with the service channel to the
// driver; until then Start runs the CAN channels alone.
#include "vcom.h"

#include "frame_builder.h"

CVCom::~CVCom() {
  Stop();
  Reset();
}

int CVCom::Start(DWORD p1, DWORD p2, DWORD p3) {
  if (running) {
    return 1;
  }
  state->params.Set(p1, p2, p3);
  for (const auto& route : routeList) {
    route->SetInitConfig(state->params.Timing());
    if (route->Start() == 0) {
      for (const auto& started : routeList) {
        started->Stop();
      }
      return 0;
    }
  }
  running = true;
  return 1;
}

int CVCom::Stop() {
  if (!running) {
    return 1;
  }
  for (const auto& route : routeList) {
    route->Stop();
  }
  running = false;
  return 1;
}

void CVCom::QueuePortData(USHORT portNo, const BYTE* bytes, DWORD length) {
  _tagVComInfo* port = FindPort(portNo);
  if (port == nullptr) {
    return;
  }
  port->TxBytes.fetch_add(length, std::memory_order_relaxed);
  CANFrame* frames = state->splitBuffer.data();
  const int n = BuildFrames(portNo, bytes, length, frames, ServiceState::kSplitFrames);
  port->Push(frames, n);
}
