// The device type list and its file.
#include "sysconfig/dev_types.h"

#include <share/control_ini.h>
#include <share/program_folder.h>
#include <share/text_encoding.h>

namespace name_sysconfig {

// Tracing "3|card A|2": first is 1 and second is 8, so the name is substr(2, 6), "card A". The
// channels come from "2". Both numbers are cast to BYTE, so 258 channels become 2. A line whose
// start is not hexadecimal gets code 0 through value_or.
std::optional<CDevType> ParseDevTypeLine(const std::string& line) {
  const std::size_t first = line.find('|');
  // Without a first "|" the second search is skipped and stays npos, so the line is rejected.
  const std::size_t second = first == std::string::npos ? first : line.find('|', first + 1);
  if (second == std::string::npos) {
    return std::nullopt;
  }
  CDevType type;
  type.code = static_cast<BYTE>(name_share::ParseHex(line).value_or(0));
  type.name = line.substr(first + 1, second - first - 1);
  type.channels = static_cast<BYTE>(name_share::AtoI(line.substr(second + 1)));
  return type;
}

std::vector<CDevType> LoadDevTypes(const std::string& path) {
  name_share::CControlIni ini;
  ini.SetPath(path);
  INT count = 0;
  // A missing Count leaves 0.
  ini.ReadInt("Type", "Count", count, FALSE, 0);
  std::vector<CDevType> types;
  for (const INT n : ini.ReadKeyNumbers("Type", "Type", count)) {
    const std::string key = "Type" + std::to_string(n);
    std::string value;
    // The size 100 leaves 99 characters, so a longer value is cut and may lose its second "|".
    // Absent keys are skipped, and lines the parser rejects are dropped.
    if (!ini.ReadString("Type", key.c_str(), value, 100)) {
      continue;
    }
    if (auto type = ParseDevTypeLine(name_share::ValueAsUtf8(value))) {
      types.push_back(std::move(*type));
    }
  }
  return types;
}

// An empty result is not cached, so each call rereads the file until it yields a type.
const std::vector<CDevType>& GetDevTypes() {
  static std::vector<CDevType> types;
  if (types.empty()) {
    types = LoadDevTypes(name_share::GetProgramFolder() + "devtype.ini");
  }
  return types;
}

const CDevType* FindDevType(BYTE code) { return FindDevType(GetDevTypes(), code); }

// With duplicate codes the first in file order wins. The pointer stays valid while the vector is
// unchanged.
const CDevType* FindDevType(const std::vector<CDevType>& types, BYTE code) {
  for (const CDevType& type : types) {
    if (type.code == code) {
      return &type;
    }
  }
  return nullptr;
}

}  // namespace name_sysconfig
