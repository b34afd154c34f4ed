// The manager's part of the show, done through lvbridge's exports: port
// devices, COM names, the port map, the service, and the port records whose
// byte counters the show reads back.
#pragma once

#include <common/lvbridge_exports.h>

#include <string>
#include <vector>

namespace roadshow {

inline constexpr BYTE kVirtualCanBus = 1;
inline constexpr BYTE kEchoCan = 2;

// The manager's defaults: CANSendCount 16, timing 0x00/0x14 (1 Mbit/s),
// CANSendInterval 1 ms, VComSendCount 2.
inline constexpr DWORD kCanSendCount = 16;
inline constexpr BYTE kTiming0 = 0x00;
inline constexpr BYTE kTiming1 = 0x14;
inline constexpr unsigned kBitRate = 1'000'000;
inline constexpr DWORD kCanSendInterval = 1;
inline constexpr DWORD kVComSendCount = 2;

// All on the main thread, as the manager calls the exports from its one
// user-interface thread.

// Asks for `count` port devices and waits (at most 5 s) until the driver
// counts them; the count it last reported.
int InstallPortDevices(int count);
// QInstallVCom with `ports`; the COM numbers the driver reports as assigned.
// Throws StepFailed when the export fails.
std::vector<DWORD> InstallComNames(const std::vector<DWORD>& ports);
// QInstallVCom with count 0: the COM numbers assigned now.
std::vector<DWORD> AssignedComNames();
// One mapping of a port to (type, card index, channel).
VComMapItem Mapping(USHORT port, BYTE type, BYTE devIndex, BYTE canIndex);
// The bridge's record of `port` from QGetDev, or null when not mapped.
VComMapItem* PortRecord(USHORT port);
// QStartVCom with the manager's defaults; its result.
INT StartService();

// "5 6", or "none".
std::string ComList(const std::vector<DWORD>& ports);
// "TxBytes 5, RxBytes 0" read from the record of `port`.
std::string Counters(USHORT port);
// Polls the record of `port` every 2 ms until its counters reach the given
// values or `patience` passed; whether they did.
bool CountersReach(USHORT port, LONGLONG tx, LONGLONG rx, int patienceMs);

}  // namespace roadshow
