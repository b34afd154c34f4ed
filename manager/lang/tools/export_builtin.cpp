// lorvik_lang_export: prints the built-in resources as a language file, the
// starting point of a translation (the shipped "chinesegb.xml" is its output).
#include <cstdio>

#include "lang/resource_xml_writer.h"

int main() {
  const std::string xml = name_lang::BuiltinResourcesAsXml();
  std::fwrite(xml.data(), 1, xml.size(), stdout);
  return 0;
}
