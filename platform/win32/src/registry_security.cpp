// DACLs of registry keys: the security calls, the platform's ACL layout and
// the store of set DACLs in the machine state folder.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "win32/errors.h"
#include "win32/machine_dir.h"
#include "win32/registry.h"
#include "win32/security.h"

namespace win32 {

namespace {

// One entry of an ACL as the platform lays it out after the ACL header.
struct AceRecord {
  DWORD mask;
  DWORD inheritance;
  DWORD deny;  // 0: allows `mask`, 1: denies it
  // The name is not always NUL-terminated: ReadAcl bounds it with strnlen, and WriteAcl stores at
  // most 51 characters, cutting longer names.
  char trustee[52];
};
// A fixed record size lets the entries be indexed directly after the ACL header.
static_assert(sizeof(AceRecord) == 64);

// A descriptor: this header, then the DACL when present.
struct DescriptorHeader {
  BYTE revision;
  BYTE reserved;
  WORD control;
  DWORD dacl_offset;  // 0: null DACL
};

// The in-memory form of an entry, used between ReadAcl, the store and WriteAcl.
struct Ace {
  std::string trustee;
  DWORD mask = 0;
  DWORD inheritance = 0;
  bool deny = false;
};
using Dacl = std::optional<std::vector<Ace>>;  // none: a null DACL

constexpr DWORD KEY_ALL = 0xF003F;
constexpr DWORD KEY_READ_RIGHTS = 0x20019;

// Returned by the store for any key it holds no line for.
std::vector<Ace> DefaultDacl() {
  return {{"Administrators", KEY_ALL, SUB_CONTAINERS_AND_OBJECTS_INHERIT, false},
          {"SYSTEM", KEY_ALL, SUB_CONTAINERS_AND_OBJECTS_INHERIT, false},
          {"Everyone", KEY_READ_RIGHTS, SUB_CONTAINERS_AND_OBJECTS_INHERIT, false}};
}

// Trustee names match without regard to case; Apply uses this for SET_ACCESS and REVOKE_ACCESS.
bool SameTrustee(const std::string& a, const std::string& b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

// Reads an ACL of the platform's layout; none when it is malformed.
std::optional<std::vector<Ace>> ReadAcl(const ACL* acl) {
  // The ACL must be large enough for its count of 64-byte records; with 3 entries that is
  // sizeof(ACL) plus 192 bytes. A null ACL also gives none.
  if (acl == nullptr || acl->AclSize < sizeof(ACL) + acl->AceCount * sizeof(AceRecord)) {
    return std::nullopt;
  }
  std::vector<Ace> aces;
  // The records start directly after the ACL header.
  const auto* records = reinterpret_cast<const AceRecord*>(acl + 1);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    const AceRecord& record = records[i];
    aces.push_back({std::string(record.trustee, strnlen(record.trustee, sizeof record.trustee)),
                    record.mask, record.inheritance, record.deny != 0});
  }
  return aces;
}

SIZE_T AclBytes(const std::vector<Ace>& aces) { return sizeof(ACL) + aces.size() * sizeof(AceRecord); }

void WriteAcl(const std::vector<Ace>& aces, ACL* acl) {
  *acl = ACL{2, 0, static_cast<WORD>(AclBytes(aces)), static_cast<WORD>(aces.size()), 0};
  auto* records = reinterpret_cast<AceRecord*>(acl + 1);
  for (std::size_t i = 0; i < aces.size(); ++i) {
    // The trustee array starts zeroed, and strncpy copies at most 51 bytes, so the last byte stays
    // NUL.
    AceRecord record{aces[i].mask, aces[i].inheritance, aces[i].deny ? 1u : 0u, {}};
    std::strncpy(record.trustee, aces[i].trustee.c_str(), sizeof record.trustee - 1);
    records[i] = record;
  }
}

// The root and sub-key of an object name ("MACHINE\SYSTEM\..."), and the
// store's name for it (upper case, single backslashes).
struct KeyName {
  HKEY root = nullptr;
  std::string sub_key;
  std::string store_name;
};

// Splits on backslashes, drops empty parts and upper-cases the rest. For "machine\Software\\X" the
// parts are MACHINE, SOFTWARE and X, and the store name is "MACHINE\SOFTWARE\X".
std::optional<KeyName> ParseObjectName(LPCSTR object) {
  if (object == nullptr) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  std::stringstream stream(object);
  for (std::string part; std::getline(stream, part, '\\');) {
    if (!part.empty()) {
      std::ranges::transform(part, part.begin(), [](unsigned char c) { return std::toupper(c); });
      parts.push_back(part);
    }
  }
  if (parts.empty()) {
    return std::nullopt;
  }
  KeyName name;
  // Only these two roots are accepted; any other first part gives none.
  if (parts[0] == "MACHINE") {
    name.root = HKEY_LOCAL_MACHINE;
  } else if (parts[0] == "CURRENT_USER") {
    name.root = HKEY_CURRENT_USER;
  } else {
    return std::nullopt;
  }
  name.store_name = parts[0];
  const std::string text = object;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    name.store_name += "\\" + parts[i];
  }
  // The sub-key keeps the caller's case; the registry ignores it anyway.
  name.sub_key = text.substr(std::min(text.size(), text.find('\\') + 1));
  return name;
}

// Any failure to open for KEY_READ, not only a missing key, counts as missing.
bool KeyExists(const KeyName& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(name.root, name.sub_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// The set DACLs, one "name<TAB>kind<TAB>mask<TAB>inheritance<TAB>trustee"
// line per entry ("NULL" and "EMPTY" lines for a null and an empty DACL).
class SecurityStore {
 public:
  // The whole file is read again on each call. A name with no line gets the default DACL, and so
  // does every name when the file cannot be read.
  Dacl Get(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto all = Load();
    const auto it = all.find(name);
    return it != all.end() ? it->second : Dacl(DefaultDacl());
  }

  // A read-modify-write under the mutex; the whole store is written back, and a failed write makes
  // SetNamedSecurityInfoA return ERROR_ACCESS_DENIED.
  bool Set(const std::string& name, Dacl dacl) {
    std::lock_guard lock(mutex_);
    auto all = Load();
    all[name] = std::move(dacl);
    return WriteFileAtomically(Path(), Format(all));
  }

 private:
  static std::filesystem::path Path() { return MachineStateDir() / "security.txt"; }

  // Lines with 2 fields name a null or an empty DACL. Lines with 5 fields add one entry, in file
  // order. Any other line is skipped.
  static std::map<std::string, Dacl> Load() {
    std::map<std::string, Dacl> all;
    std::stringstream text(ReadWholeFile(Path()).value_or(""));
    for (std::string line; std::getline(text, line);) {
      std::vector<std::string> fields;
      std::stringstream parts(line);
      for (std::string field; std::getline(parts, field, '\t');) {
        fields.push_back(field);
      }
      if (fields.size() == 2 && fields[1] == "NULL") {
        all[fields[0]] = std::nullopt;
      } else if (fields.size() == 2 && fields[1] == "EMPTY") {
        all[fields[0]] = std::vector<Ace>{};
      } else if (fields.size() == 5) {
        // operator[] first makes an empty optional (a null DACL), which emplace turns into an
        // empty list before the entry is pushed.
        auto& dacl = all[fields[0]];
        if (!dacl) {
          dacl.emplace();
        }
        // Mask and inheritance are read as hex to match Format; a kind of "D" denies, and any
        // other kind allows.
        dacl->push_back({fields[4], static_cast<DWORD>(std::strtoul(fields[2].c_str(), nullptr, 16)),
                         static_cast<DWORD>(std::strtoul(fields[3].c_str(), nullptr, 16)),
                         fields[1] == "D"});
      }
    }
    return all;
  }

  static std::string Format(const std::map<std::string, Dacl>& all) {
    std::ostringstream text;
    // Hex for the mask and inheritance fields. The map is sorted by name, so the file comes out
    // sorted too.
    text << std::hex;
    for (const auto& [name, dacl] : all) {
      if (!dacl) {
        text << name << "\tNULL\n";
      } else if (dacl->empty()) {
        text << name << "\tEMPTY\n";
      }
      // A null DACL yields no entry lines, since value_or gives an empty list.
      for (const Ace& ace : dacl.value_or(std::vector<Ace>{})) {
        text << name << '\t' << (ace.deny ? "D" : "A") << '\t' << ace.mask << '\t'
             << ace.inheritance << '\t' << ace.trustee << '\n';
      }
    }
    return text.str();
  }

  std::mutex mutex_;
};

// A single store per process, built on first use.
SecurityStore& Store() {
  static SecurityStore store;
  return store;
}

// SET_ACCESS replaces all of the trustee's entries with one allow entry. GRANT_ACCESS appends one
// without removing any. DENY_ACCESS puts its entry first, ahead of every allow. REVOKE_ACCESS
// removes the trustee's entries. Other modes change nothing.
void Apply(const EXPLICIT_ACCESS_A& entry, std::vector<Ace>& aces) {
  // A null name is treated as the empty trustee.
  const std::string trustee = entry.Trustee.ptstrName != nullptr ? entry.Trustee.ptstrName : "";
  const auto mine = [&](const Ace& ace) { return SameTrustee(ace.trustee, trustee); };
  switch (entry.grfAccessMode) {
    case SET_ACCESS:
      std::erase_if(aces, mine);
      aces.push_back({trustee, entry.grfAccessPermissions, entry.grfInheritance, false});
      break;
    case GRANT_ACCESS:
      aces.push_back({trustee, entry.grfAccessPermissions, entry.grfInheritance, false});
      break;
    case DENY_ACCESS:
      aces.insert(aces.begin(), {trustee, entry.grfAccessPermissions, entry.grfInheritance, true});
      break;
    case REVOKE_ACCESS:
      std::erase_if(aces, mine);
      break;
    default:
      break;
  }
}

}  // namespace

}  // namespace win32

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  // A zero-byte request still gets a one-byte block, so it does not come back null.
  void* block = std::malloc(bytes > 0 ? bytes : 1);
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((flags & LMEM_ZEROINIT) != 0) {
    std::memset(block, 0, bytes);
  }
  return block;
}

HLOCAL LocalFree(HLOCAL block) {
  // Always returns null, the success result.
  std::free(block);
  return nullptr;
}

DWORD GetNamedSecurityInfoA(LPCSTR object, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                            PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                            PSECURITY_DESCRIPTOR* descriptor) {
  const auto name = win32::ParseObjectName(object);
  if (type != SE_REGISTRY_KEY || !name || descriptor == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (!win32::KeyExists(*name)) {
    return ERROR_FILE_NOT_FOUND;
  }
  // Owner, group and SACL are never stored; a caller that asks for them gets null.
  for (PSID* none : {owner, group}) {
    if (none != nullptr) {
      *none = nullptr;
    }
  }
  if (sacl != nullptr) {
    *sacl = nullptr;
  }
  const win32::Dacl aces = win32::Store().Get(name->store_name);
  // The header, plus an ACL for a non-null DACL; the default DACL adds sizeof(ACL) and 3 records
  // of 64 bytes.
  const SIZE_T size =
      sizeof(win32::DescriptorHeader) + (aces ? win32::AclBytes(*aces) : 0);
  // Zeroed, so dacl_offset stays 0 for a null DACL.
  auto* header = static_cast<win32::DescriptorHeader*>(LocalAlloc(LMEM_ZEROINIT, size));
  if (header == nullptr) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  header->revision = 1;
  ACL* acl = nullptr;
  if (aces) {
    // The ACL shares the descriptor's block, so *dacl points into it, and one LocalFree of the
    // descriptor releases both.
    header->dacl_offset = sizeof(win32::DescriptorHeader);
    acl = reinterpret_cast<ACL*>(header + 1);
    win32::WriteAcl(*aces, acl);
  }
  *descriptor = header;
  if (dacl != nullptr) {
    *dacl = (info & DACL_SECURITY_INFORMATION) != 0 ? acl : nullptr;
  }
  return ERROR_SUCCESS;
}

DWORD SetNamedSecurityInfoA(LPSTR object, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID,
                            PSID, PACL dacl, PACL) {
  const auto name = win32::ParseObjectName(object);
  if (type != SE_REGISTRY_KEY || !name) {
    return ERROR_INVALID_PARAMETER;
  }
  if (!win32::KeyExists(*name)) {
    return ERROR_FILE_NOT_FOUND;
  }
  // Without the DACL flag nothing is stored, and the call still succeeds.
  if ((info & DACL_SECURITY_INFORMATION) == 0) {
    return ERROR_SUCCESS;
  }
  // Left empty, meaning a null DACL, when no ACL is passed.
  win32::Dacl aces;
  if (dacl != nullptr) {
    aces = win32::ReadAcl(dacl);
    if (!aces) {
      return ERROR_INVALID_ACL;
    }
  }
  return win32::Store().Set(name->store_name, std::move(aces)) ? ERROR_SUCCESS
                                                               : ERROR_ACCESS_DENIED;
}

void BuildExplicitAccessWithNameA(EXPLICIT_ACCESS_A* access, LPSTR trustee, DWORD permissions,
                                  ACCESS_MODE mode, DWORD inheritance) {
  if (access == nullptr) {
    return;
  }
  *access = EXPLICIT_ACCESS_A{permissions, mode, inheritance,
                              TRUSTEE_A{nullptr, 0, TRUSTEE_IS_NAME, TRUSTEE_IS_UNKNOWN, trustee}};
}

// Starts from a copy of `old` (or no entries), applies each entry in order and returns a new block
// for the caller to LocalFree.
DWORD SetEntriesInAclA(ULONG count, EXPLICIT_ACCESS_A* entries, PACL old, PACL* result) {
  if (result == nullptr || (count > 0 && entries == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<win32::Ace> aces;
  if (old != nullptr) {
    auto read = win32::ReadAcl(old);
    if (!read) {
      return ERROR_INVALID_ACL;
    }
    aces = std::move(*read);
  }
  for (ULONG i = 0; i < count; ++i) {
    win32::Apply(entries[i], aces);
  }
  // AclSize is a WORD, so a larger ACL cannot be described.
  if (win32::AclBytes(aces) > 0xFFFF) {
    return ERROR_INVALID_PARAMETER;
  }
  auto* acl = static_cast<ACL*>(LocalAlloc(LMEM_ZEROINIT, win32::AclBytes(aces)));
  if (acl == nullptr) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  win32::WriteAcl(aces, acl);
  *result = acl;
  return ERROR_SUCCESS;
}
