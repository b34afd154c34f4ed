// CControlCfgFile: the keys of the ".lorvk" file.
#include "config/control_cfg_file.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "config/cfg_format.h"
#include "text_encoding.h"

namespace name_config {

namespace {

constexpr char kNetCfg[] = "NetCfg";
constexpr char kDevConfig[] = "DevConfig";
constexpr char kComCfg[] = "ComCfg";
// Buffers of the reads, in characters with the terminating zero.
constexpr DWORD kLineChars = 255;
constexpr DWORD kInstallChars = 2048;
// A character of UTF-8 text takes up to four bytes.
constexpr DWORD kBytesPerChar = 4;

// n when `name` is "Config%d" with n (without regard to case), else none.
std::optional<INT> ConfigNumber(const std::string& name) {
  constexpr std::string_view kPrefix = "config";
  if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 10 ||
      !std::equal(kPrefix.begin(), kPrefix.end(), name.begin(),
                  [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    return std::nullopt;
  }
  const std::string digits = name.substr(kPrefix.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos ||
      (digits.size() > 1 && digits[0] == '0')) {
    return std::nullopt;
  }
  const long long n = std::stoll(digits);
  return n <= 0x7FFFFFFF ? std::optional<INT>(static_cast<INT>(n)) : std::nullopt;
}

}  // namespace

CControlCfgFile::CControlCfgFile(const std::string& path) {
  SetPath(path);
  m_gbk = !path.empty() && !FileIsUtf8(path);
}

USHORT CControlCfgFile::ReadCANBaud() const {
  INT value = 0;
  ReadInt(kNetCfg, "CANBaud", value, FALSE, 0);
  return static_cast<USHORT>(value);
}

USHORT CControlCfgFile::ReadCANSendCount() const {
  INT value = 0;
  ReadInt(kNetCfg, "CANSendCount", value, FALSE, 16);
  return static_cast<USHORT>(value);
}

DWORD CControlCfgFile::ReadCANSendInterval() const {
  INT value = 0;
  ReadInt(kNetCfg, "CANSendInterval", value, FALSE, 1);
  return static_cast<DWORD>(value);
}

USHORT CControlCfgFile::ReadVComSendCount() const {
  INT value = 0;
  ReadInt(kNetCfg, "VComSendCount", value, FALSE, 2);
  return static_cast<USHORT>(value);
}

BOOL CControlCfgFile::WriteCANBaud(USHORT value) { return WriteInt(kNetCfg, "CANBaud", value, FALSE); }
BOOL CControlCfgFile::WriteCANSendCount(USHORT value) {
  return WriteInt(kNetCfg, "CANSendCount", value, FALSE);
}
BOOL CControlCfgFile::WriteCANSendInterval(DWORD value) {
  return WriteString(kNetCfg, "CANSendInterval", std::to_string(static_cast<INT>(value)));
}
BOOL CControlCfgFile::WriteVComSendCount(USHORT value) {
  return WriteInt(kNetCfg, "VComSendCount", value, FALSE);
}

std::string CControlCfgFile::ReadText(LPCSTR section, LPCSTR key, DWORD chars) const {
  std::string text;
  ReadString(section, key, text, chars * kBytesPerChar);
  return FirstChars(m_gbk ? GbkToUtf8(text) : text, chars - 1);
}

INT CControlCfgFile::ReadCount() const {
  INT count = 0;
  ReadInt(kDevConfig, "Count", count, FALSE, 0);
  return count;
}

std::vector<INT> CControlCfgFile::ConfigNumbers(INT count) const {
  std::set<INT> numbers;
  for (const std::string& name : ReadKeyNames(kDevConfig)) {
    const auto n = ConfigNumber(name);
    if (n && *n < count) {
      numbers.insert(*n);
    }
  }
  return {numbers.begin(), numbers.end()};
}

std::vector<VComMapItem> CControlCfgFile::ReadMappings() const {
  std::vector<VComMapItem> items;
  const INT count = GetPath().empty() ? 0 : ReadCount();
  if (count <= 0) {
    return items;
  }
  for (const INT n : ConfigNumbers(count)) {
    const std::string key = "Config" + std::to_string(n);
    const std::string line = ReadText(kDevConfig, key.c_str(), kLineChars);
    if (line.empty()) {
      continue;
    }
    if (auto item = ParseMappingLine(line)) {
      items.push_back(std::move(*item));
    }
  }
  return items;
}

BOOL CControlCfgFile::WriteCount(INT count) { return WriteInt(kDevConfig, "Count", count, FALSE); }

BOOL CControlCfgFile::WriteConfig(INT n, const VComMapItem& item) {
  const std::string key = "Config" + std::to_string(n);
  return WriteString(kDevConfig, key.c_str(), FormatMappingLine(item));
}

std::vector<DWORD> CControlCfgFile::ReadInstall() const {
  if (GetPath().empty()) {
    return {};
  }
  std::string text;
  ReadString(kComCfg, "Install", text, kInstallChars);
  return DecodeInstallBitmap(text);
}

BOOL CControlCfgFile::WriteInstall(const std::vector<DWORD>& ports) {
  return WriteString(kComCfg, "Install", EncodeInstallBitmap(ports));
}

}  // namespace name_config
