// Dialog templates to controls: each control's window class and style pick
// the widget; positions in dialog units become pixels for the template's font.

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/settings.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <res/resource_manager.h>
#include <res/templates.h>
#include <res/wx_ids.h>

#include "share/base_dlg.h"
#include "share/base_list_ctrl.h"

namespace name_share {
namespace {

using name_res::DialogControl;

// Push buttons narrower than this many dialog units are drawn without padding.
constexpr int kNarrowButton = 30;

// The compare ignores case, so "Button" in a template matches "BUTTON".
bool ClassIs(const DialogControl& c, const char* name) {
  return wxString(c.windowClass).IsSameAs(name, false);
}

// Only the type bits of the style choose the widget. A default push button also becomes the
// dialog's default button, and every other type becomes a plain push button.
wxWindow* MakeButton(wxDialog& d, const DialogControl& c, int id, wxPoint pos, wxSize size) {
  const wxString text = wxString::FromUTF8(c.text);
  switch (c.style & name_res::BS_TYPEMASK) {
    case name_res::BS_AUTOCHECKBOX:
      return new wxCheckBox(&d, id, text, pos, size);
    case name_res::BS_GROUPBOX:
      return new wxStaticBox(&d, id, text, pos, size);
    case name_res::BS_DEFPUSHBUTTON: {
      auto* button = new wxButton(&d, id, text, pos, size);
      button->SetDefault();
      return button;
    }
    default:
      // A narrow button ("...") keeps its text only without the theme's padding.
      return new wxButton(&d, id, text, pos, size, c.cx < kNarrowButton ? wxBU_EXACTFIT : 0);
  }
}

// Positions and sizes are converted with the dialog's current font, so the font must be set before
// this runs. A class not matched below falls back to a static text that keeps its template size.
wxWindow* MakeControl(wxDialog& d, const DialogControl& c) {
  const int id = name_res::WxId(c.id);
  const wxPoint pos = d.ConvertDialogToPixels(wxPoint(c.x, c.y));
  const wxSize size = d.ConvertDialogToPixels(wxSize(c.cx, c.cy));
  const wxString text = wxString::FromUTF8(c.text);
  if (ClassIs(c, "BUTTON")) return MakeButton(d, c, id, pos, size);
  if (ClassIs(c, "EDIT")) {
    const long style = (c.style & name_res::ES_READONLY) ? wxTE_READONLY : 0;
    return new wxTextCtrl(&d, id, text, pos, size, style);
  }
  // Height -1 lets the toolkit choose the choice control's height instead of the template's.
  if (ClassIs(c, "COMBOBOX")) return new wxChoice(&d, id, pos, wxSize(size.x, -1));
  if (ClassIs(c, "SysListView32")) {
    // The list is created at the default position and then moved to the template's rectangle. It
    // is always in report mode.
    auto* list = new CBaseListCtrl(&d, id, wxLC_REPORT);
    list->SetSize(wxRect(pos, size));
    return list;
  }
  // The range of 100 matches the percent values the progress dialog sets.
  if (ClassIs(c, "msctls_progress32")) return new wxGauge(&d, id, 100, pos, size);
  // The icon comes from the built-in art id mapped from the control's resource, drawn at 32 by 32
  // pixels at the template position but its own size.
  if (ClassIs(c, "STATIC") && (c.style & name_res::SS_TYPEMASK) == name_res::SS_ICON) {
    const wxBitmap icon = wxArtProvider::GetBitmap(name_res::BuiltinIconArt(c.resource),
                                                   wxART_MESSAGE_BOX, wxSize(32, 32));
    return new wxStaticBitmap(&d, id, icon, pos);
  }
  // An etched horizontal line keeps the template width and takes the toolkit's line height.
  if (ClassIs(c, "STATIC") && (c.style & name_res::SS_TYPEMASK) == name_res::SS_ETCHEDHORZ) {
    return new wxStaticLine(&d, id, pos, wxSize(size.x, -1));
  }
  return new wxStaticText(&d, id, text, pos, size, wxST_NO_AUTORESIZE);
}

}  // namespace

// The font must come first because every conversion from dialog units to pixels depends on it. The
// client size is set last from the template's size, in the same units.
void BuildDialogControls(wxDialog& dialog, const name_res::DialogTemplate& tmpl) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPointSize(tmpl.fontSize);
  dialog.SetFont(font);
  dialog.SetTitle(wxString::FromUTF8(tmpl.caption));
  for (const auto& control : tmpl.controls) {
    wxWindow* window = MakeControl(dialog, control);
    // The template's disabled style bit carries over to the created widget.
    if (control.style & name_res::WS_DISABLED_STYLE) window->Disable();
  }
  dialog.SetClientSize(dialog.ConvertDialogToPixels(wxSize(tmpl.cx, tmpl.cy)));
}

}  // namespace name_share
