// The eleven functions exported by plain name from the bridge library
// lvbridge. Each returns 1 for success, 0 for failure, or a count. They run on
// the caller's thread and take no lock; map edits are allowed only while the
// service is stopped.
#pragma once

#include <common/vcom_map_item.h>
#include <win32/types.h>

extern "C" {

// Asks for count new port devices with serial numbers first..first+count-1.
INT QInstallDriver(INT count, INT firstSerial);
// Number of port devices present, 0 on failure.
INT QGetInsDriverCount();
// Gives COM names to port devices (ports[0..count-1]) and returns in
// list[0..*listLen-1] the COM numbers now assigned; *listLen is the capacity
// on entry and the number returned on exit. 0 if the service channel fails.
INT QInstallVCom(const DWORD* ports, INT count, DWORD* list, INT* listLen);
// Adds count mappings; a PortNo already mapped is updated in place.
INT QAddVComMap(const VComMapItem* items, INT count);
// Deletes count mappings, each from the channel its item names.
INT QDelVComMap(const VComMapItem* items, INT count);
// Number of mapped ports.
INT QGetDevCount();
// Returns in *devs a new array of *count pointers to the bridge's port
// records (each begins with its VComMapItem and stays the bridge's). The
// caller releases the array, not the records, with delete[].
INT QGetDev(VComMapItem*** devs, INT* count);
// Starts the service: first = CANSendCount << 16 | CANBaud timing pair,
// second = CANSendInterval (ms), third = VComSendCount. 1 if started or
// already running, 0 if a CAN channel failed to start.
INT QStartVCom(DWORD first, DWORD second, DWORD third);
// Stops the service; 1.
INT QStopVCom();
// Moves or changes one mapping; its byte counters start again at 0.
INT QModifyDev(const VComMapItem* item);
// Removes every mapping; 1.
INT QResetVComMap();

}  // extern "C"
