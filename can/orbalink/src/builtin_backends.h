// Factories of the device types Orbalink ships.
#pragma once

#include <orbalink/backend.h>

namespace orbalink {

// The device type codes a caller passes as DevType. The registry maps each code to the factory
// below, and CreateBackend returns null for a code with no entry.
inline constexpr DWORD kVirtualBusType = 1;
inline constexpr DWORD kEchoType = 2;
inline constexpr DWORD kNetworkConverterType = 12;
inline constexpr DWORD kSocketCanType = 0x40;
inline constexpr DWORD kSlcanType = 0x41;

std::unique_ptr<Backend> MakeVirtualBusDevice();
std::unique_ptr<Backend> MakeEchoDevice();
std::unique_ptr<Backend> MakeNetworkConverterDevice();
std::unique_ptr<Backend> MakeSlcanDevice();
std::unique_ptr<Backend> MakeSocketCanDevice();

}  // namespace orbalink
