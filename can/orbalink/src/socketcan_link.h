// What the kernel says of a CAN network interface: its bit rate, read over
// route netlink (reading needs no privileges; setting it does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orbalink {

// The bit rate in a route netlink link message (RTM_NEWLINK): the link
// info's CAN bit timing; 0 when the message carries none (a virtual
// interface) or is cut short.
std::uint32_t LinkMessageBitrate(const void* message, std::size_t length);
// The bit rate the interface runs at; 0 when it has none or cannot be read.
std::uint32_t InterfaceBitrate(const std::string& interface);

}  // namespace orbalink
