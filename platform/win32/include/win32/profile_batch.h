// Platform extension to the private profile calls: several key writes to one
// file applied as one atomic replacement of the file, so a writer of many
// keys neither rewrites the file once per key nor leaves it half written.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

namespace win32 {

struct ProfileWrite {
  std::string section;
  std::string key;
  std::string value;
};

// Applies the writes in order, as WritePrivateProfileStringA would one by
// one, and replaces the file once. TRUE when the file now holds them all;
// FALSE (last error set, file unchanged) when it cannot be read or written.
BOOL WritePrivateProfileBatch(LPCSTR file, const std::vector<ProfileWrite>& writes);

}  // namespace win32
