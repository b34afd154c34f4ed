// Menus and dialog templates built from the elements of a language file.
#pragma once

#include <win32/types.h>

#include <optional>

#include <pugixml.hpp>
#include <res/templates.h>

namespace name_lang {

// A decimal or 0x-hexadecimal number (optionally negative), the whole text;
// none for anything else or a value outside 32 bits.
std::optional<LONGLONG> ParseNumber(const char* text);

// The menu of a "menu" element; none when an item is malformed or the
// nesting is deeper than a menu can be.
std::optional<name_res::MenuTemplate> BuildMenuTemplate(const pugi::xml_node& menu);

// The template of a "dialog" element with id `id`; none when the dialog or
// a control lacks a valid position or carries a malformed number.
std::optional<name_res::DialogTemplate> BuildDialogTemplate(const pugi::xml_node& dialog, UINT id);

}  // namespace name_lang
