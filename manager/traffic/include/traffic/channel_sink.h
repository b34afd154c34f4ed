// The sink that replays onto a mapped channel so that the port mapped on it
// receives the frames: on a virtual CAN bus (type 1) a node of its own joins
// the channel's bus at the given bit rate (the bridge's node hears it as any
// other node); on any other type the frames go out through the channel
// itself (echo CAN returns them into the port; a real bus carries them to
// its other nodes).
#pragma once

#include <traffic/channel_key.h>
#include <traffic/replayer.h>

#include <memory>

namespace name_traffic {

std::unique_ptr<FrameSink> OpenChannelSink(ChannelKey channel, unsigned bitRate);

}  // namespace name_traffic
