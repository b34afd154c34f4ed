// CControlSysFile and CSysCfg: "syscfg.ini".
#include "sysconfig/sys_cfg.h"

#include <share/program_folder.h>
#include <share/text_encoding.h>

namespace name_sysconfig {

namespace {

constexpr char kGeneral[] = "General";
// DefaultFile's buffer, in characters with the terminating zero.
constexpr DWORD kPathChars = 260;
// The read buffer in bytes allows up to 4 bytes per character of a 260-character path, as UTF-8
// may need.
constexpr DWORD kBytesPerChar = 4;

std::string SysFilePath(const std::string& folder) { return folder + "syscfg.ini"; }

}  // namespace

CControlSysFile::CControlSysFile() : CControlSysFile(name_share::GetProgramFolder()) {}

CControlSysFile::CControlSysFile(const std::string& folder) { SetPath(SysFilePath(folder)); }

// A missing key reads as 0. The cast keeps the low 8 bits, so a stored 257 reads as 1.
BYTE CControlSysFile::ReadFlag(LPCSTR key) const {
  INT value = 0;
  ReadInt(kGeneral, key, value, FALSE, 0);
  return static_cast<BYTE>(value);
}

BYTE CControlSysFile::ReadAutoOpen() const { return ReadFlag("AutoOpen"); }
BYTE CControlSysFile::ReadAutoRun() const { return ReadFlag("AutoRun"); }
BYTE CControlSysFile::ReadAutoMin() const { return ReadFlag("AutoMin"); }

// Up to 1040 bytes are read, converted to UTF-8, and then cut to 259 characters.
std::string CControlSysFile::ReadDefaultFile() const {
  std::string path;
  ReadString(kGeneral, "DefaultFile", path, kPathChars * kBytesPerChar);
  // A path written by an installation on Windows may be GBK.
  return name_share::FirstChars(name_share::ValueAsUtf8(path), kPathChars - 1);
}

BOOL CControlSysFile::WriteAutoOpen(BYTE flag) { return WriteInt(kGeneral, "AutoOpen", flag, FALSE); }
BOOL CControlSysFile::WriteAutoRun(BYTE flag) { return WriteInt(kGeneral, "AutoRun", flag, FALSE); }
BOOL CControlSysFile::WriteAutoMin(BYTE flag) { return WriteInt(kGeneral, "AutoMin", flag, FALSE); }
BOOL CControlSysFile::WriteDefaultFile(const std::string& path) {
  return WriteString(kGeneral, "DefaultFile", path);
}

CSysCfg::CSysCfg() { Load(); }

CSysCfg::CSysCfg(const std::string& folder) : CControlSysFile(folder) { Load(); }

// Saving in the destructor keeps the settings dialog's changes when the program ends.
CSysCfg::~CSysCfg() { Save(); }

void CSysCfg::Load() {
  AutoOpen = ReadAutoOpen();
  AutoRun = ReadAutoRun();
  DefaultFile = ReadDefaultFile();
  AutoMin = ReadAutoMin();
}

// BeginWrites and EndWrites bracket the four writes. SetRunAtStartup runs afterwards whatever the
// writes returned.
void CSysCfg::Save() {
  BeginWrites();
  WriteAutoRun(AutoRun);
  WriteAutoOpen(AutoOpen);
  WriteDefaultFile(DefaultFile);
  WriteAutoMin(AutoMin);
  EndWrites();
  name_share::SetRunAtStartup(AutoOpen);
}

// Example: stored 1000 and now 87401 give elapsed 86401, which is over a day, so the check is due
// and 87401 is written. A now of 87400 is not due, and a stored time after now gives a negative
// elapsed, which is also not due.
BOOL CheckUpdateDue(name_share::CControlIni& ini, LONGLONG now) {
  INT stored = 0;
  ini.ReadInt("Update", "Time", stored, FALSE, 0);
  const LONGLONG elapsed = now - static_cast<LONGLONG>(stored);
  if (elapsed < 0 || elapsed <= 86400) {
    return FALSE;
  }
  // A now past 2^31 is stored as a negative INT, and reading it back gives the same value.
  ini.WriteInt("Update", "Time", static_cast<INT>(static_cast<DWORD>(now)), FALSE);
  return TRUE;
}

}  // namespace name_sysconfig
