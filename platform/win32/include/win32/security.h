// Security descriptors of registry keys (the DACL only), the explicit-access
// helpers that build one, and the local memory they are returned in.
//
// Every key has a DACL: the one last set on it, else the machine's default
// (Administrators and SYSTEM full access, Everyone read). Set DACLs persist
// in the machine state folder beside the hives ("security.txt") until set
// again. Access is recorded, not enforced: this is a single-user machine and
// every caller may open every key.
#pragma once

#include "win32/types.h"

using HLOCAL = void*;
using PSID = void*;
using PSECURITY_DESCRIPTOR = void*;
using ACCESS_MASK = DWORD;
using SECURITY_INFORMATION = DWORD;

inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;

inline constexpr SECURITY_INFORMATION OWNER_SECURITY_INFORMATION = 0x1;
inline constexpr SECURITY_INFORMATION GROUP_SECURITY_INFORMATION = 0x2;
inline constexpr SECURITY_INFORMATION DACL_SECURITY_INFORMATION = 0x4;

inline constexpr ACCESS_MASK GENERIC_ALL = 0x10000000;

enum SE_OBJECT_TYPE : DWORD {
  SE_UNKNOWN_OBJECT_TYPE = 0,
  SE_FILE_OBJECT = 1,
  SE_SERVICE = 2,
  SE_PRINTER = 3,
  SE_REGISTRY_KEY = 4,
};

enum ACCESS_MODE : DWORD {
  NOT_USED_ACCESS = 0,
  GRANT_ACCESS = 1,
  SET_ACCESS = 2,
  DENY_ACCESS = 3,
  REVOKE_ACCESS = 4,
};

// Inheritance flags of an access entry.
inline constexpr DWORD NO_INHERITANCE = 0x0;
inline constexpr DWORD OBJECT_INHERIT_ACE = 0x1;
inline constexpr DWORD CONTAINER_INHERIT_ACE = 0x2;
inline constexpr DWORD SUB_CONTAINERS_AND_OBJECTS_INHERIT = 0x3;

inline constexpr DWORD TRUSTEE_IS_NAME = 1;
inline constexpr DWORD TRUSTEE_IS_UNKNOWN = 0;

struct TRUSTEE_A {
  TRUSTEE_A* pMultipleTrustee;
  DWORD MultipleTrusteeOperation;
  DWORD TrusteeForm;  // TRUSTEE_IS_NAME: ptstrName is the account name
  DWORD TrusteeType;
  LPSTR ptstrName;
};

struct EXPLICIT_ACCESS_A {
  DWORD grfAccessPermissions;
  ACCESS_MODE grfAccessMode;
  DWORD grfInheritance;
  TRUSTEE_A Trustee;
};

// An access control list: this header, then AceCount entries of this
// platform's own layout, AclSize bytes in all.
struct ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
};
using PACL = ACL*;

extern "C" {

// Memory for the security calls' results; LocalFree returns null on
// success (and for a null block), the block itself on failure.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL block);

// The DACL of the registry key named `object` ("MACHINE\..." or
// "CURRENT_USER\..."). With DACL_SECURITY_INFORMATION, *dacl points into the
// new descriptor *descriptor (free it with LocalFree; null *dacl for a key
// whose DACL is null, meaning full access for everyone). Owner, group and
// SACL are not kept and come back null. ERROR_FILE_NOT_FOUND for a missing
// key, ERROR_INVALID_PARAMETER for other object types.
DWORD GetNamedSecurityInfoA(LPCSTR object, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                            PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                            PSECURITY_DESCRIPTOR* descriptor);

// Sets the DACL of the key (with DACL_SECURITY_INFORMATION; a null DACL
// grants everyone full access). Other information is ignored.
DWORD SetNamedSecurityInfoA(LPSTR object, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                            PSID owner, PSID group, PACL dacl, PACL sacl);

// Fills `access` for the named trustee.
void BuildExplicitAccessWithNameA(EXPLICIT_ACCESS_A* access, LPSTR trustee, DWORD permissions,
                                  ACCESS_MODE mode, DWORD inheritance);

// A new ACL (free with LocalFree): the entries of `old` (may be null), then
// the `count` entries applied in order: SET_ACCESS replaces every entry of
// its trustee, GRANT_ACCESS adds rights, DENY_ACCESS adds a denial,
// REVOKE_ACCESS removes the trustee's entries.
DWORD SetEntriesInAclA(ULONG count, EXPLICIT_ACCESS_A* entries, PACL old, PACL* result);

}  // extern "C"
