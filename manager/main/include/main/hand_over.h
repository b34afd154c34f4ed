// The hand-over between copies of the program: the running copy serves a
// local socket in the machine state folder; a second copy sends it the open
// command of the file named on its command line.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/ipc.h>

#include <string>

namespace name_main {

// The socket's path.
std::string HandOverService();

class CHandOverServer : public wxServer {
 public:
  // Listens (a stale socket of a copy that is gone is removed first).
  bool Listen();
  wxConnectionBase* OnAcceptConnection(const wxString& topic) override;
};

// Sends `command` to the running copy; true when it took it.
bool HandOver(const std::string& command);

}  // namespace name_main
