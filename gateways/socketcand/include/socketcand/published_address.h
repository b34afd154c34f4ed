// "socketcand.address" in the machine state folder: the address the
// machine's bus server really listens on ("127.0.0.1:29536"), one line,
// there while it serves.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace socketcand {

inline constexpr char kPublishedAddressFile[] = "socketcand.address";

// Writes `address` (replacing the file at once), or removes the file when
// `address` is empty. Called by the machine server.
void PublishAddress(const std::filesystem::path& dir, const std::string& address);

// The published address; none when no server publishes one.
std::optional<std::string> ReadPublishedAddress(const std::filesystem::path& dir);

}  // namespace socketcand
