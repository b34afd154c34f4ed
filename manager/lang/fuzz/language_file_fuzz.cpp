// Fuzz target: a language file of any content is parsed, and every string,
// menu and dialog it names is asked for and built; a malformed file must
// end in the built-in resources, never in a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lang/resource_manager_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manager = name_lang::CXTPResourceManagerXMLEx::FromText(text);
  for (UINT id : {100u, 128u, 129u, 137u, 139u, 142u, 145u, 32777u, 61458u, 0u, 65535u}) {
    (void)manager->LoadString(id);
    (void)manager->LoadMenu(id);
    (void)manager->LoadDialogTemplate(id);
    (void)manager->LoadDialogTemplate(id);
  }
  manager->Close();
  (void)manager->LoadDialogTemplate(137);
  return 0;
}
