// Drivers that stand in, inside the test machine, for what lies outside the
// system: the legacy platform's VxD ("\\.\QVSERIAL.VXD"), a COM port of
// another serial driver, and a driver port that never answers a poll. Each
// is registered with the substrate and gets one device node from the test.
#pragma once

#include <string>
#include <vector>

#include "substrate/wdm.h"

namespace stand_ins {

// The legacy driver: a device reached as "\\.\QVSERIAL.VXD" that answers
// IOCTL_QELVCAN_ASSIGN_COM with success and IOCTL_QELVCAN_LIST_COM with the
// list the test gave. Call once, before the bridge looks for it.
void InstallLegacyVxd(const std::vector<ULONG>& comList);

// A COM port of another driver: registers a COM port interface, accepts
// every open and refuses every device control request.
void InstallForeignSerialPort();

// A port that answers the qelvcan signature and a device count of 1 but
// holds every POLL until it is cancelled (it has a cancel routine).
void InstallStallingChannel();
// POLL requests it received, and how many of them its cancel routine ended.
int StallingChannelPolls();
int StallingChannelCancels();

// The 32-bit input of every POLL the legacy driver received, in order.
std::vector<ULONG> LegacyVxdPollInputs();

// Device control codes each stand-in received, in order.
std::vector<ULONG> LegacyVxdRequests();
std::vector<ULONG> ForeignSerialRequests();
// Remaining file names of the opens the foreign port received.
std::vector<std::string> ForeignSerialOpens();

}  // namespace stand_ins
