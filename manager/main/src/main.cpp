// Lorvik: the window program, or with "--headless" the service without windows.
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/app.h>

#include <iostream>
#include <string>
#include <vector>

#include <common/command_info.h>

#include "main/headless_mode.h"
#include "main/tessm_manager_app.h"

// The application object is declared without the toolkit's own main, so the main below chooses
// between the window program and the headless mode.
wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace {

// Printed for --help and again after an argument error.
constexpr char kUsage[] =
    "usage: lorvik [FILE.lorvk]\n"
    "       lorvik --headless [--demo] [--seconds N] [--keep-running] [--record LOG]\n"
    "                         [--verbose] [FILE.lorvk]\n"
    "The manager's window, on FILE when given (handed to a manager already running).\n"
    "  --headless      run the service without windows on FILE (else the default\n"
    "                  configuration of syscfg.ini) until SIGTERM or SIGINT\n"
    "  --demo          the demonstration configuration, with its peer writing to\n"
    "                  its ports; ends after 5 seconds\n"
    "  --seconds N     end after N seconds\n"
    "  --keep-running  run until SIGTERM or SIGINT\n"
    "  --record LOG    write every frame of the service's CAN channels to LOG,\n"
    "                  a candump log (python-can's can.LogReader reads it)\n"
    "  --verbose       also the trace lines of the search for the driver's channel\n"
    "  --help          show this help\n"
    "  --version       show the version\n";

}  // namespace

int main(int argc, char** argv) {
  // When AnswerInfoOption has answered an info option such as --help, the program ends with status
  // 0.
  if (lorvik::AnswerInfoOption(argc, argv, "lorvik", kUsage)) return 0;
  // "--headless" is recognised only as the first argument.
  if (argc > 1 && std::string(argv[1]) == "--headless") {
    name_main::HeadlessOptions options;
    std::string error;
    // Only the arguments after the flag are parsed; argv[0] and "--headless" are left out.
    if (!name_main::ParseHeadlessArgs(std::vector<std::string>(argv + 2, argv + argc), options,
                                      error)) {
      std::cerr << "Lorvik: " << error << "\n" << kUsage << std::flush;
      // Status 2, as the headless mode also gives for a missing configuration or record file.
      return 2;
    }
    return name_main::RunHeadless(options);
  }
  // Any other command line, a plain file name included, goes to the window program.
  return wxEntry(argc, argv);
}
