// Whether channels are paced at their bit rate.
//
// Pacing is on unless the environment variable ORBALINK_PACING is "0" or
// "off" when a channel is started: then frames reach their receivers at once
// and the transmit queue never fills. It is read per start, so a test can
// switch it before opening its channels.
#pragma once

namespace orbalink {

bool PacingEnabled();

}  // namespace orbalink
