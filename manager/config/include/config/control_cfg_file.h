// CControlCfgFile: the ".lorvk" file's keys, one read and one write per key.
//
//   [NetCfg]       CANBaud, CANSendCount, CANSendInterval, VComSendCount (decimal)
//   [DevConfig]    Count, Config0 .. Config<Count-1> ("%d|%d|%d|%d|%s" mapping lines)
//   [ComCfg]       Install (512 hexadecimal digits: the installed-port bitmap)
//
// Texts are written in UTF-8; a mapping line that is not UTF-8 text is taken
// to be GBK (an installation on Windows in the Chinese code page) and
// converted when read, each line on its own.
#pragma once

#include <common/vcom_map_item.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <share/control_ini.h>

namespace name_config {

class CControlCfgFile : public name_share::CControlIni {
 public:
  explicit CControlCfgFile(const std::string& path);

  // "NetCfg": missing keys give 0, 16, 1 and 2; the 16-bit ones keep the
  // value's low 16 bits.
  USHORT ReadCANBaud() const;
  USHORT ReadCANSendCount() const;
  DWORD ReadCANSendInterval() const;
  USHORT ReadVComSendCount() const;
  BOOL WriteCANBaud(USHORT value);
  BOOL WriteCANSendCount(USHORT value);
  BOOL WriteCANSendInterval(DWORD value);
  BOOL WriteVComSendCount(USHORT value);

  // "DevConfig": the mapping lines Config0..Config<Count-1> that exist and
  // parse, by number, as ParseMappingLine reads them. Only keys present in
  // the file are read, whatever Count says.
  std::vector<VComMapItem> ReadMappings();
  INT ReadCount() const;
  BOOL WriteCount(INT count);
  BOOL WriteConfig(INT n, const VComMapItem& item);

  // "ComCfg"/"Install": the wanted COM numbers (none when missing).
  std::vector<DWORD> ReadInstall() const;
  BOOL WriteInstall(const std::vector<DWORD>& ports);

  // Whether the last ReadMappings read a GBK line.
  bool ReadsGbk() const { return m_gbk; }

 private:

  bool m_gbk = false;
};

}  // namespace name_config
