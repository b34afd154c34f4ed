// CControlCfgFile: the keys of the ".lorvk" file.
#include "config/control_cfg_file.h"

#include "config/cfg_format.h"
#include <share/text_encoding.h>

namespace name_config {

namespace {

constexpr char kNetCfg[] = "NetCfg";
constexpr char kDevConfig[] = "DevConfig";
constexpr char kComCfg[] = "ComCfg";
// Buffers of the reads, in characters with the terminating zero.
constexpr DWORD kLineChars = 255;
// The buffer of 2048 characters is larger than the 512 digits of the bitmap.
constexpr DWORD kInstallChars = 2048;
// A character of UTF-8 text takes up to four bytes.
constexpr DWORD kBytesPerChar = 4;

}  // namespace

CControlCfgFile::CControlCfgFile(const std::string& path) { SetPath(path); }

USHORT CControlCfgFile::ReadCANBaud() const {
  INT value = 0;
  // The default passed to ReadInt applies when the key is missing, and the cast keeps the low 16
  // bits, so 65537 reads as 1.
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
  // The value is written as the decimal of its INT conversion, so 4294967295 is written as -1.
  return WriteString(kNetCfg, "CANSendInterval", std::to_string(static_cast<INT>(value)));
}
BOOL CControlCfgFile::WriteVComSendCount(USHORT value) {
  return WriteInt(kNetCfg, "VComSendCount", value, FALSE);
}

INT CControlCfgFile::ReadCount() const {
  INT count = 0;
  ReadInt(kDevConfig, "Count", count, FALSE, 0);
  return count;
}

std::vector<VComMapItem> CControlCfgFile::ReadMappings() {
  std::vector<VComMapItem> items;
  // With no path, or a Count of zero or below, no mappings are returned and m_gbk keeps the value
  // an earlier call left.
  const INT count = GetPath().empty() ? 0 : ReadCount();
  if (count <= 0) {
    return items;
  }
  std::vector<std::string> lines;
  // ReadKeyNumbers chooses which Config numbers are read. A key whose ReadString fails is skipped,
  // and the following lines close up.
  for (const INT n : ReadKeyNumbers(kDevConfig, "Config", count)) {
    const std::string key = "Config" + std::to_string(n);
    std::string line;
    // The buffer is sized in bytes for 255 characters of up to four bytes each.
    if (ReadString(kDevConfig, key.c_str(), line, kLineChars * kBytesPerChar)) {
      lines.push_back(std::move(line));
    }
  }
  // Each line decides for itself: UTF-8 as written here, or GBK as an
  // installation on Windows in the Chinese code page wrote it.
  m_gbk = false;
  for (const std::string& line : lines) {
    // m_gbk becomes true once any line fails the UTF-8 check; each line is converted on its own,
    // so one file can mix both encodings.
    m_gbk = m_gbk || !name_share::IsUtf8(line);
    const std::string text = name_share::ValueAsUtf8(line);
    // After conversion the text is cut to 254 characters, the line buffer less its terminating
    // zero, before parsing.
    if (auto item = ParseMappingLine(name_share::FirstChars(text, kLineChars - 1))) {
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
  // The read's result is ignored; whatever text it leaves is decoded, and no digits means no
  // ports.
  ReadString(kComCfg, "Install", text, kInstallChars);
  return DecodeInstallBitmap(text);
}

BOOL CControlCfgFile::WriteInstall(const std::vector<DWORD>& ports) {
  return WriteString(kComCfg, "Install", EncodeInstallBitmap(ports));
}

}  // namespace name_config
