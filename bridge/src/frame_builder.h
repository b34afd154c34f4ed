// Cutting a port's bytes into CAN frames: standard data frames whose
// identifier is the port's COM number, 8 bytes each, the last frame carrying
// the remainder (1..8). Of a run that needs more than maxFrames frames only
// the last maxFrames frames are built (its leading bytes are dropped).
#pragma once

#include <common/can_types.h>
#include <win32/types.h>

// Returns the number of frames written to frames (0 for length 0).
int BuildFrames(USHORT portNo, const BYTE* bytes, DWORD length, CANFrame* frames, int maxFrames);
