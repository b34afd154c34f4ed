// Writes the built-in resources in the language file format.
#include "lang/resource_xml_writer.h"

#include <cstdio>
#include <sstream>

#include <pugixml.hpp>
#include <res/resource_manager.h>

namespace name_lang {
namespace {

// "0x", up to eight hex digits and the terminator fit the 16 bytes; ParseNumber reads the 0x form
// back, e.g. 0x50010003.
std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// Comma and blank separated, as ParsePosition accepts: (19, 9, 108, 10) becomes "19, 9, 108, 10".
std::string Position(int x, int y, int cx, int cy) {
  return std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(cx) + ", " +
         std::to_string(cy);
}

void WriteMenuItems(pugi::xml_node parent, const std::vector<name_res::MenuItem>& items) {
  for (const auto& item : items) {
    pugi::xml_node node = parent.append_child("menuitem");
    // Id 0 is omitted and a separator gets no caption, so a separator becomes a bare <menuitem/>,
    // which the reader turns back into id 0 and empty text.
    if (item.id != 0) node.append_attribute("id") = item.id;
    if (!item.IsSeparator()) node.append_attribute("caption") = item.text.c_str();
    // Children nest inside their item, which makes it a pop-up when read back.
    WriteMenuItems(node, item.children);
  }
}

void WriteDialog(pugi::xml_node root, const name_res::DialogTemplate& dialog) {
  pugi::xml_node node = root.append_child("dialog");
  node.append_attribute("id") = dialog.id;
  node.append_attribute("position") = Position(dialog.x, dialog.y, dialog.cx, dialog.cy).c_str();
  node.append_attribute("fontface") = dialog.fontName.c_str();
  node.append_attribute("fontsize") = dialog.fontSize;
  node.append_attribute("caption") = dialog.caption.c_str();
  for (const auto& control : dialog.controls) {
    pugi::xml_node item = node.append_child("control");
    item.append_attribute("class") = control.windowClass.c_str();
    item.append_attribute("id") = control.id;
    item.append_attribute("style") = Hex(control.style).c_str();
    item.append_attribute("position") =
        Position(control.x, control.y, control.cx, control.cy).c_str();
    // Empty captions and resource 0 are left out; the reader's defaults (empty text, resource 0)
    // give them back.
    if (!control.text.empty()) item.append_attribute("caption") = control.text.c_str();
    if (control.resource != 0) item.append_attribute("resource") = control.resource;
  }
}

}  // namespace

// Strings, then menus, then dialogs, each in the order of the built-in id lists.
std::string BuiltinResourcesAsXml() {
  const auto& builtin = name_res::BuiltinResources();
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child("resource");
  for (UINT id : name_res::BuiltinStringIds()) {
    pugi::xml_node node = root.append_child("string");
    node.append_attribute("id") = id;
    node.append_attribute("value") = builtin.LoadString(id).c_str();
  }
  for (UINT id : name_res::BuiltinMenuIds()) {
    pugi::xml_node node = root.append_child("menu");
    node.append_attribute("id") = id;
    // The dereference expects each listed id to have a built-in menu.
    WriteMenuItems(node, builtin.LoadMenu(id)->items);
  }
  for (UINT id : name_res::BuiltinDialogIds()) WriteDialog(root, *builtin.LoadDialogTemplate(id));
  std::ostringstream out;
  // Two-space indentation and UTF-8, the encoding the reader parses with.
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

}  // namespace name_lang
