// CMainFrame: the frame's place and size when not maximised, and whether it
// was maximised, kept with the layout.
#include "main/main_frame.h"

#include <wx/display.h>

#include "main/profile.h"

namespace name_main {

namespace {

constexpr char kLayoutSection[] = "NormalLayout";
constexpr int kMissing = -1;

}  // namespace

// The place a maximised window goes back to is the one it had before.
void CMainFrame::NotePlacement() {
  if (IsShown() && !IsMaximized() && !IsIconized() && !IsFullScreen()) m_normalRect = GetRect();
}

void CMainFrame::SavePlacement() {
  NotePlacement();
  if (m_normalRect.IsEmpty()) return;
  CProfile::WriteInt(kLayoutSection, "FrameX", m_normalRect.x);
  CProfile::WriteInt(kLayoutSection, "FrameY", m_normalRect.y);
  CProfile::WriteInt(kLayoutSection, "FrameWidth", m_normalRect.width);
  CProfile::WriteInt(kLayoutSection, "FrameHeight", m_normalRect.height);
  CProfile::WriteInt(kLayoutSection, "FrameMaximized", IsMaximized() ? 1 : 0);
}

// A placement that no display shows any more is not taken.
bool CMainFrame::RestorePlacement() {
  const wxRect rect(CProfile::GetInt(kLayoutSection, "FrameX", 0),
                    CProfile::GetInt(kLayoutSection, "FrameY", 0),
                    CProfile::GetInt(kLayoutSection, "FrameWidth", kMissing),
                    CProfile::GetInt(kLayoutSection, "FrameHeight", kMissing));
  if (rect.width <= 0 || rect.height <= 0) return false;
  if (wxDisplay::GetFromPoint(rect.GetTopLeft() + wxPoint(40, 20)) == wxNOT_FOUND) return false;
  SetSize(rect);
  m_normalRect = rect;
  if (CProfile::GetInt(kLayoutSection, "FrameMaximized", 0) != 0) Maximize(true);
  return true;
}

}  // namespace name_main
