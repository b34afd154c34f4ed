// Bridge data path figures: the cost per frame of cutting port bytes into
// frames, queueing them and gathering them for transmission, and the frame
// rate one send thread sustains into the virtual CAN bus with pacing off.
#include "frame_builder.h"
#include "vcom.h"

#include <orbalink/virtual_bus.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

VComMapItem Item(USHORT portNo, BYTE devType) {
  VComMapItem item;
  item.PortNo = portNo;
  item.DevType = devType;
  return item;
}

// BuildFrames + Push for one 128-byte record, then GatherFrames + Pop until
// the queues are empty; three ports, 16 frames per cycle, 2 per port per turn.
void BM_BuildPushGatherPop(benchmark::State& state) {
  auto service = std::make_shared<ServiceState>();
  service->params.Set((16u << 16) + 0x001C, 1, 2);
  auto route = std::make_shared<CCANRouteMgr>(Item(1, 1), service);
  for (USHORT portNo : {1, 2, 3}) {
    const auto item = Item(portNo, 1);
    route->AddPorts(&item, 1);
  }
  std::vector<BYTE> bytes(128, 0x55);
  std::vector<CANFrame> split(1024);
  std::vector<CANFrame> send(16);
  long long frames = 0;
  for (auto _ : state) {
    for (int p = 0; p < 3; ++p) {
      const auto portNo = static_cast<USHORT>(p + 1);
      const int n = BuildFrames(portNo, bytes.data(), 128, split.data(), 1024);
      route->Port(p)->Push(split.data(), n);
    }
    int gathered = 0;
    do {
      gathered = route->GatherFrames(send.data(), 16);
      frames += gathered;
      benchmark::DoNotOptimize(send.data());
    } while (gathered > 0);
  }
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_BuildPushGatherPop);

// One send thread (args: CANSendCount, CANSendInterval ms) transmitting one
// port's frames onto virtual bus (0, 0); a peer node drains the bus. Items
// are frames received by the peer.
void BM_SendThreadIntoVirtualBus(benchmark::State& state) {
  setenv("ORBALINK_PACING", "off", 1);
  CVCom vcom{false};  // the send side alone
  const auto item = Item(5, 1);
  vcom.Add(&item, 1);
  const auto sendCount = static_cast<DWORD>(state.range(0));
  vcom.Start((sendCount << 16) + 0x0014, static_cast<DWORD>(state.range(1)), sendCount);
  auto peer = orbalink::BusNode::Join(orbalink::Bus::Shared(0, 0), std::chrono::microseconds(1),
                                      false);
  _tagVComInfo* port = vcom.FindPort(5);
  std::vector<BYTE> bytes(512, 0xAA);
  std::vector<CANFrame> received(1024);
  constexpr long long kFramesPerIteration = 20000;
  long long total = 0;
  for (auto _ : state) {
    long long got = 0;
    while (got < kFramesPerIteration) {
      if (port->QueuedFrames() < 512) {
        vcom.QueuePortData(5, bytes.data(), static_cast<DWORD>(bytes.size()));
      }
      got += peer->Receive(received.data(), static_cast<ULONG>(received.size()), 0);
    }
    total += got;
  }
  vcom.Stop();
  state.SetItemsProcessed(total);
  state.counters["dropped_by_peer"] = static_cast<double>(peer->Dropped());
}
BENCHMARK(BM_SendThreadIntoVirtualBus)
    ->Args({16, 1})      // the manager's defaults
    ->Args({256, 0})     // the send thread's own limit
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
