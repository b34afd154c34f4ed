// The about box: the build stamp rule, the stamp and links in the dialog,
// and the updater started when it does not exist.
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <gtest/gtest.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>

#include <cstdlib>
#include <string>

#include <res/dialog_ids.h>
#include <res/wx_ids.h>
#include <share/control_ini.h>

#include "about/about_dlg.h"

namespace {

TEST(BuildStamp, FollowsTheCompileDateAndTime) {
  const struct {
    const char* date;
    const char* time;
    const char* stamp;
  } cases[] = {
      {"Dec 12 2026", "19:55:42", "Build 2026.12.12 19:55:42"},
      {"Jan  5 2027", "08:00:01", "Build 2027.1.5 08:00:01"},  // a run of blanks is one separator
      {"sep 30 2026", "23:59:59", "Build 2026.9.30 23:59:59"},  // month names without regard to case
      {"DEC 1 2026", "00:00:00", "Build 2026.12.1 00:00:00"},
      {"Xyz 1 2026", "00:00:00", "Build 2026.0.1 00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_main::BuildStamp(c.date, c.time), c.stamp);
}

TEST(AboutBox, ShowsTheBuildStampAndTheTwoLinks) {
  name_main::CAboutDlg dialog(nullptr);
  ASSERT_TRUE(dialog.CreateModeless());
  // The stamp of the program's own compile date (its year is this century's).
  EXPECT_TRUE(dialog.GetItemText(name_res::IDC_ABOUT_BUILD).starts_with("Build 20"));
  auto* mail = dynamic_cast<wxGenericHyperlinkCtrl*>(dialog.Item(name_res::IDC_ABOUT_MAIL));
  auto* web = dynamic_cast<wxGenericHyperlinkCtrl*>(dialog.Item(name_res::IDC_ABOUT_WEB));
  ASSERT_NE(mail, nullptr);
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(mail->GetURL(), std::string("mailto:") + name_main::kSupportMail);
  EXPECT_EQ(web->GetURL(), name_main::kWebSite);
  EXPECT_EQ(mail->GetNormalColour(), wxColour(13, 101, 249));
  EXPECT_EQ(mail->GetHoverColour(), wxColour(0, 0, 255));
}

TEST(UpdateCheck, AMissingUpdaterHasNoEffectAndTheScheduleStillMoves) {
  name_share::CControlIni ini;
  ini.SetPath(std::string(std::getenv("LORVIK_MACHINE_DIR")) + "/syscfg.ini");
  name_main::RunUpdater(false);
  name_main::StartSilentUpdateCheck(ini, 1'000'000);
  INT stored = 0;
  ini.ReadInt("Update", "Time", stored, FALSE, 0);
  EXPECT_EQ(stored, 1'000'000);
}

}  // namespace
