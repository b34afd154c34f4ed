// A loopback on COM6: its channel is an echo CAN, so every frame the bridge
// transmits comes back as a received frame and the application reads what it
// wrote.
#include "bridge_setup.h"
#include "serial_app.h"
#include "show_log.h"
#include "show_steps.h"

namespace roadshow {

void ShowEchoLoopback() {
  Step("Loopback on COM6 through the echo CAN");
  SerialApp app(kEchoPort);
  Require(app.Open(), "COM6 did not open (error " + std::to_string(app.OpenError()) + ")");
  Line("application: CreateFileA \\\\.\\COM6: open, " + std::to_string(app.BaudRate()) +
       " baud");
  const std::string text = "round trip";  // two frames: 8 bytes and 2
  Line("application: WriteFile " + Quoted(text) + " on COM6 ...");
  const DWORD written = app.Write(text);
  Line("application: WriteFile returned: " + std::to_string(written) + " bytes written");
  Require(written == text.size(), "WriteFile on COM6 wrote " + std::to_string(written) + " of " +
                                      std::to_string(text.size()) + " bytes");
  const std::string read = app.Read(text.size(), std::chrono::milliseconds(2000));
  Line("application: ReadFile on COM6: " + std::to_string(read.size()) + " bytes " +
       Quoted(read));
  Require(read == text, "COM6 did not give back " + Quoted(text));
  const auto size = static_cast<LONGLONG>(text.size());
  Require(CountersReach(kEchoPort, size, size, 1000),
          "COM6's counters did not reach " + std::to_string(size) + " each");
  Line("COM6 record: " + Counters(kEchoPort));
  app.Close();
  Line("application: CloseHandle COM6");
}

}  // namespace roadshow
