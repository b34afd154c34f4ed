// The hand-over socket and its connection.
#include <win32/machine_dir.h>

#include "main/hand_over.h"

#include <wx/filefn.h>

#include <memory>

#include "main/tessm_manager_app.h"

namespace name_main {
namespace {

// The topic both sides name: the server refuses any other, and the client asks for this one.
constexpr char kTopic[] = "system";

class CHandOverConnection : public wxConnection {
 public:
  bool OnExec(const wxString&, const wxString& data) override {
    // The application's answer becomes the result of the client's Execute call.
    return wxGetApp().OnHandOver(data.utf8_string());
  }
};

}  // namespace

// Server and client derive the same socket path in the machine state folder, so both meet without
// further setup.
std::string HandOverService() { return (win32::MachineStateDir() / "lorvik-manager.sock").string(); }

bool CHandOverServer::Listen() {
  const wxString service = wxString::FromUTF8(HandOverService());
  // A socket file left at this path is removed so that Create can take the path anew.
  if (wxFileExists(service)) wxRemoveFile(service);
  return Create(service);
}

wxConnectionBase* CHandOverServer::OnAcceptConnection(const wxString& topic) {
  // Returning null refuses a connection on any other topic.
  return topic == kTopic ? new CHandOverConnection : nullptr;
}

bool HandOver(const std::string& command) {
  wxClient client;
  std::unique_ptr<wxConnectionBase> connection(
      client.MakeConnection("localhost", wxString::FromUTF8(HandOverService()), kTopic));
  // No manager listening, or the topic refused: the command counts as not taken.
  if (!connection) return false;
  const bool taken = connection->Execute(wxString::FromUTF8(command));
  // The connection is closed before the unique_ptr deletes it.
  connection->Disconnect();
  return taken;
}

}  // namespace name_main
