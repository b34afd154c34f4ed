// CAboutDlg: the about box (template 100) with the build stamp and the two
// links; the build stamp rule; the updater "update.exe" started visibly
// (command 32828) or silently at start-up when a check is due.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <share/base_dlg.h>
#include <share/control_ini.h>

#include <string>

namespace name_main {

// The support mail address and the web site the about box links to.
inline constexpr const char* kSupportMail = "support@lorvik.example.org";
inline constexpr const char* kWebSite = "https://lorvik.example.org";

// "Build year.month.day time" from a compile date ("Mmm dd yyyy", runs of
// blanks as one separator, the month name compared without regard to case)
// and a compile time ("hh:mm:ss"). An unknown month gives month 0.
std::string BuildStamp(const std::string& date, const std::string& time);

class CAboutDlg : public name_share::CBaseDlg {
 public:
  explicit CAboutDlg(wxWindow* parent);

 private:
  BOOL OnInitHook() override;
  void MakeLink(UINT id, const std::string& url);
};

// Starts "update.exe" from the program folder (verb "open", the program
// folder as working folder): with "/SilentCheck" and hidden when `silent`,
// else without parameters and shown. The result is not looked at; a
// missing updater has no visible effect.
void RunUpdater(bool silent);

// At start-up: when the update schedule in `syscfg` says a check is due
// (and records now as the time of the check), starts the silent check.
void StartSilentUpdateCheck(name_share::CControlIni& syscfg, LONGLONG now);

}  // namespace name_main
