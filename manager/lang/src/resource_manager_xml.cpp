// The language resource manager: the parsed file, an index of its strings,
// menus and dialogs by id (the first element with an id wins), and the
// dialog templates built from it.
#include "lang/resource_manager_xml.h"

#include <fstream>
#include <iterator>
#include <map>

#include <pugixml.hpp>
#include <share/program_folder.h>

#include "xml_templates.h"

namespace name_lang {

// The maps hold nodes of `xml`, so they are valid only as long as this document; Close replaces
// the whole struct at once.
struct CXTPResourceManagerXMLEx::Document {
  pugi::xml_document xml;
  std::map<UINT, pugi::xml_node> strings;
  std::map<UINT, pugi::xml_node> menus;
  std::map<UINT, pugi::xml_node> dialogs;
};

namespace {

constexpr std::size_t kTemplateBuckets = 10;

// Indexes the children `name` of `root` by their "id" (a number of 0..65535).
void Index(const pugi::xml_node& root, const char* name, std::map<UINT, pugi::xml_node>& index) {
  for (const pugi::xml_node& node : root.children(name)) {
    const auto id = ParseNumber(node.attribute("id").value());
    // emplace keeps an existing entry, so the first element with an id wins; ids that are missing,
    // not numbers or above 65535 are skipped.
    if (id && *id >= 0 && *id <= 0xFFFF) index.emplace(static_cast<UINT>(*id), node);
  }
}

const pugi::xml_node* Find(const std::map<UINT, pugi::xml_node>& index, UINT id) {
  const auto it = index.find(id);
  return it == index.end() ? nullptr : &it->second;
}

}  // namespace

std::string LanguageFilePath(const std::string& fileName) {
  return name_share::GetProgramFolder() + "language/" + fileName;
}

CXTPResourceManagerXMLEx::CXTPResourceManagerXMLEx()
    : m_doc(std::make_unique<Document>()), m_templates(kTemplateBuckets) {}

CXTPResourceManagerXMLEx::CXTPResourceManagerXMLEx(const std::string& path)
    : CXTPResourceManagerXMLEx() {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string text;
  char chunk[65536];
  // Reads in 64 KiB chunks; the gcount test keeps the short last chunk, for which read reports
  // failure at end of file.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    // Past the limit the constructor returns without parsing, leaving m_loaded 0.
    if (text.size() > kMaxLanguageFileBytes) return;
  }
  Parse(text);
}

std::unique_ptr<CXTPResourceManagerXMLEx> CXTPResourceManagerXMLEx::FromText(std::string_view xml) {
  std::unique_ptr<CXTPResourceManagerXMLEx> manager(new CXTPResourceManagerXMLEx());
  // Oversized text is not parsed, so the manager answers from the built-in resources, as for an
  // oversized file.
  if (xml.size() <= kMaxLanguageFileBytes) manager->Parse(xml);
  return manager;
}

CXTPResourceManagerXMLEx::~CXTPResourceManagerXMLEx() = default;

void CXTPResourceManagerXMLEx::Parse(std::string_view xml) {
  const pugi::xml_parse_result result =
      m_doc->xml.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  const pugi::xml_node root = m_doc->xml.child("resource");
  // A parse error or a root other than "resource" clears any partial tree and leaves the maps
  // empty and m_loaded 0.
  if (!result || !root) {
    m_doc->xml.reset();
    return;
  }
  Index(root, "string", m_doc->strings);
  Index(root, "menu", m_doc->menus);
  Index(root, "dialog", m_doc->dialogs);
  m_loaded = 1;
}

std::string CXTPResourceManagerXMLEx::LoadString(UINT id) const {
  if (m_loaded) {
    if (const pugi::xml_node* node = Find(m_doc->strings, id)) {
      // An element without "value" falls back; value="" is returned as an empty text.
      if (const pugi::xml_attribute value = node->attribute("value")) return value.value();
    }
  }
  return name_res::BuiltinResources().LoadString(id);
}

std::optional<name_res::MenuTemplate> CXTPResourceManagerXMLEx::LoadMenu(UINT id) const {
  if (m_loaded) {
    if (const pugi::xml_node* node = Find(m_doc->menus, id)) {
      if (auto menu = BuildMenuTemplate(*node)) return menu;
    }
  }
  return name_res::BuiltinResources().LoadMenu(id);
}

const name_res::DialogTemplate* CXTPResourceManagerXMLEx::LoadDialogTemplate(UINT id) const {
  if (m_loaded) {
    // The cache is checked first, so repeated requests return the same pointer, which stays valid
    // until Close.
    if (const auto it = m_templates.find(id); it != m_templates.end()) return it->second.get();
    if (const pugi::xml_node* node = Find(m_doc->dialogs, id)) {
      // A failed build is not cached, so each later request for that id builds the element again
      // and falls back again.
      if (auto built = BuildDialogTemplate(*node, id)) {
        auto& slot = m_templates[id];
        slot = std::make_unique<name_res::DialogTemplate>(std::move(*built));
        return slot.get();
      }
    }
  }
  return name_res::BuiltinResources().LoadDialogTemplate(id);
}

void CXTPResourceManagerXMLEx::Close() {
  // A fresh empty Document rather than null keeps m_doc usable; clearing the cache destroys every
  // template handed out, so callers must not keep those pointers past Close.
  m_doc = std::make_unique<Document>();
  m_templates.clear();
  m_loaded = 0;
}

}  // namespace name_lang
