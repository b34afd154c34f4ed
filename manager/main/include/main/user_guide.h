// The Help command: the user guide of the language in use (string 32846, in
// the program folder) opened with the desktop's program for it. A guide that
// is missing, or that no program opens, is said in the information output.
#pragma once

namespace name_main {

class CTessmMGlobal;

void OpenUserGuide(CTessmMGlobal& global);

}  // namespace name_main
