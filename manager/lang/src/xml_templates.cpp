// Menus and dialog templates from language-file elements. Every number is
// checked; anything malformed makes the build fail, so the caller falls
// back to the built-in resource.
#include "xml_templates.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace name_lang {
namespace {

using name_res::DialogControl;
using name_res::DialogTemplate;
using name_res::MenuItem;
using name_res::MenuTemplate;

// Deeper pop-ups than this are refused (the manager's menus have two levels).
constexpr int kMaxMenuDepth = 8;
// More controls than a dialog template can count are refused.
constexpr std::size_t kMaxControls = 0xFFFF;
// Dialog-unit coordinates are 16-bit in a template.
constexpr LONGLONG kMinCoord = -32768;
constexpr LONGLONG kMaxCoord = 32767;

bool IsDigits(const char* text, int base) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    const bool digit = base == 16 ? std::strchr("0123456789abcdefABCDEF", *text) != nullptr
                                  : (*text >= '0' && *text <= '9');
    if (!digit) return false;
  }
  return true;
}

// The number of attribute `name`, or `fallback` when it is absent; none
// when it is present but not a number in [low, high].
std::optional<LONGLONG> Number(const pugi::xml_node& node, const char* name, LONGLONG fallback,
                               LONGLONG low, LONGLONG high) {
  const pugi::xml_attribute attr = node.attribute(name);
  if (!attr) return fallback;
  const auto value = ParseNumber(attr.value());
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

// "x, y, width, height": four integers separated by commas and/or blanks.
bool ParsePosition(const pugi::xml_node& node, int (&out)[4]) {
  const char* text = node.attribute("position").value();
  for (int& field : out) {
    while (*text == ' ' || *text == ',' || *text == '\t') ++text;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || errno != 0 || value < kMinCoord || value > kMaxCoord) return false;
    field = static_cast<int>(value);
    text = end;
  }
  while (*text == ' ' || *text == '\t') ++text;
  return *text == '\0';
}

bool AddMenuItems(const pugi::xml_node& parent, std::vector<MenuItem>& items, int depth) {
  if (depth > kMaxMenuDepth) return false;
  for (const pugi::xml_node& node : parent.children("menuitem")) {
    const auto id = Number(node, "id", 0, 0, 0xFFFF);
    if (!id) return false;
    MenuItem item;
    item.id = static_cast<UINT>(*id);
    item.text = node.attribute("caption").value();
    if (!AddMenuItems(node, item.children, depth + 1)) return false;
    if (item.id == 0 && item.children.empty()) item.text.clear();  // a separator
    items.push_back(std::move(item));
  }
  return true;
}

std::optional<DialogControl> BuildControl(const pugi::xml_node& node) {
  DialogControl control;
  const auto style = Number(node, "style", 0x50020000, 0, 0xFFFFFFFF);
  const auto styleEx = Number(node, "styleex", 0, 0, 0xFFFFFFFF);
  const auto id = Number(node, "id", -1, -32768, 0xFFFF);
  const auto resource = Number(node, "resource", 0, 0, 0xFFFF);
  int rect[4];
  if (!style || !styleEx || !id || !resource || !ParsePosition(node, rect)) return std::nullopt;
  control.style = static_cast<DWORD>(*style);
  control.id = static_cast<UINT>(*id) & 0xFFFF;
  control.resource = static_cast<UINT>(*resource);
  control.windowClass = node.attribute("class").as_string("STATIC");
  control.text = node.attribute("caption").value();
  control.x = rect[0];
  control.y = rect[1];
  control.cx = rect[2];
  control.cy = rect[3];
  return control;
}

}  // namespace

std::optional<LONGLONG> ParseNumber(const char* text) {
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  if (!IsDigits(text, base) || std::strlen(text) > 10) return std::nullopt;
  const LONGLONG value = std::strtoll(text, nullptr, base);
  if (value > 0xFFFFFFFFLL) return std::nullopt;
  return negative ? -value : value;
}

std::optional<MenuTemplate> BuildMenuTemplate(const pugi::xml_node& menu) {
  MenuTemplate result;
  if (!AddMenuItems(menu, result.items, 0) || result.items.empty()) return std::nullopt;
  return result;
}

std::optional<DialogTemplate> BuildDialogTemplate(const pugi::xml_node& dialog, UINT id) {
  DialogTemplate result;
  result.id = id;
  int rect[4];
  const auto fontSize = Number(dialog, "fontsize", 8, 1, 72);
  if (!fontSize || !ParsePosition(dialog, rect)) return std::nullopt;
  result.x = rect[0];
  result.y = rect[1];
  result.cx = rect[2];
  result.cy = rect[3];
  result.fontSize = static_cast<int>(*fontSize);
  result.fontName = dialog.attribute("fontface").as_string("MS Sans Serif");
  result.caption = dialog.attribute("caption").value();
  for (const pugi::xml_node& node : dialog.children("control")) {
    auto control = BuildControl(node);
    if (!control || result.controls.size() == kMaxControls) return std::nullopt;
    result.controls.push_back(std::move(*control));
  }
  return result;
}

}  // namespace name_lang
