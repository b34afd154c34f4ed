// Lorvik: the window program, or with "--headless" the service without windows.
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/app.h>

#include <iostream>
#include <string>
#include <vector>

#include "main/headless_mode.h"
#include "main/tessm_manager_app.h"

wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--headless") {
    name_main::HeadlessOptions options;
    std::string error;
    if (!name_main::ParseHeadlessArgs(std::vector<std::string>(argv + 2, argv + argc), options,
                                      error)) {
      std::cerr << "Lorvik: " << error << "\nusage: Lorvik --headless [--demo] [--seconds N] "
                   "[--keep-running] [file.lorvk]" << std::endl;
      return 2;
    }
    return name_main::RunHeadless(options);
  }
  return wxEntry(argc, argv);
}
