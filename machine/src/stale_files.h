// What a server that did not end in order (killed, crashed, its computer
// switched off) left in the machine state folder: the links dev/COMn and
// dev/can0 to pseudo-terminals that died with it (the system hands their
// numbers to other programs), dev/ports, dev/buses, socketcand.address and
// its socket. The next server removes them before it publishes its own.
#pragma once

#include <filesystem>

namespace machine {

// Removes what an earlier server of `dir` published; only while holding
// the server lock, so no running server's files are touched. Logs how many
// it removed.
void RemoveStaleFiles(const std::filesystem::path& dir);

}  // namespace machine
