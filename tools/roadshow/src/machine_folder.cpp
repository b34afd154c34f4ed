// Choice and clean-up of the show's machine state folder.
#include "machine_folder.h"

#include "show_log.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace roadshow {

MachineFolder::MachineFolder() {
  // A nonempty LORVIK_MACHINE_DIR is used as given and never removed; an empty value counts as
  // unset.
  if (const char* given = std::getenv("LORVIK_MACHINE_DIR"); given != nullptr && *given != '\0') {
    path_ = given;
    return;
  }
  std::error_code error;
  std::string dir = (std::filesystem::temp_directory_path(error) / "roadshow-machine-XXXXXX").string();
  // mkdtemp fills the XXXXXX in place, so dir names the folder it made. That path is then exported
  // for the platform.
  Require(!error && mkdtemp(dir.data()) != nullptr, "no temporary machine state folder could be made");
  path_ = dir;
  temporary_ = true;
  setenv("LORVIK_MACHINE_DIR", dir.c_str(), 1);
}

MachineFolder::~MachineFolder() {
  if (temporary_) {
    std::error_code ignored;
    // Errors are ignored, so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
  }
}

}  // namespace roadshow
