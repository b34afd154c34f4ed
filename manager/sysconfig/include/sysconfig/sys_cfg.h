// The manager's own settings in "syscfg.ini" in the program folder:
//
//   [General]  AutoOpen, AutoRun, AutoMin (decimal flags), DefaultFile (path)
//   [Update]   Time (the last silent update check, seconds since 1970, signed 32-bit)
#pragma once

#include <win32/types.h>

#include <string>

#include <share/control_ini.h>

namespace name_sysconfig {

// Bound to program folder + "syscfg.ini" (or `folder` + "syscfg.ini").
class CControlSysFile : public name_share::CControlIni {
 public:
  CControlSysFile();
  explicit CControlSysFile(const std::string& folder);

  BYTE ReadAutoOpen() const;
  BYTE ReadAutoRun() const;
  BYTE ReadAutoMin() const;
  // At most 259 characters.
  std::string ReadDefaultFile() const;
  BOOL WriteAutoOpen(BYTE flag);
  BOOL WriteAutoRun(BYTE flag);
  BOOL WriteAutoMin(BYTE flag);
  BOOL WriteDefaultFile(const std::string& path);

 private:
  BYTE ReadFlag(LPCSTR key) const;
};

// The settings the program runs with: read at construction, written (with
// the Run value following AutoOpen) at destruction, changed in between by
// the settings dialog. One lives for the program's whole run.
class CSysCfg : public CControlSysFile {
 public:
  CSysCfg();
  explicit CSysCfg(const std::string& folder);
  ~CSysCfg() override;
  CSysCfg(const CSysCfg&) = delete;
  CSysCfg& operator=(const CSysCfg&) = delete;

  // Writes "AutoRun", "AutoOpen", "DefaultFile", "AutoMin" (failures are
  // ignored), then SetRunAtStartup(AutoOpen).
  void Save();

  BYTE AutoOpen = 0;        // 1: the program starts with the user's session
  BYTE AutoRun = 0;         // not 0: the service starts once the default configuration is open
  BYTE AutoMin = 0;         // 1: the main window starts hidden in the tray
  std::string DefaultFile;  // the configuration opened at start-up without a command-line file

 private:
  void Load();
};

// The update schedule: reads "Update"/"Time" of `ini` (default 0); a check
// is due when `now` is more than 86400 seconds past it, and then `now`'s
// low 32 bits are written as the new "Time". A stored time in the future
// holds the check off until `now` has passed it by more than a day.
BOOL CheckUpdateDue(name_share::CControlIni& ini, LONGLONG now);

}  // namespace name_sysconfig
