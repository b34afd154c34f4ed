// The built-in resources written as a language file (the starting point of
// "chinesegb.xml" and of a translation; see tools/export_builtin.cpp).
#pragma once

#include <string>

namespace name_lang {

// Every built-in string, menu and dialog template as one "resource"
// document, in the format CXTPResourceManagerXMLEx reads.
std::string BuiltinResourcesAsXml();

}  // namespace name_lang
