// CBaseDlg: a dialog built from a dialog template (built in or from a
// language file), with helpers on its controls by system id.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <wx/dialog.h>

#include <string>

namespace name_res {
struct DialogTemplate;
}

namespace name_share {

class CBaseDlg : public wxDialog {
 public:
  CBaseDlg(UINT templateId, wxWindow* parent);
  ~CBaseDlg() override = default;

  // Builds the dialog from its template through the resource manager and
  // runs it modally; returns the system id of the button that ended it
  // (IDOK, IDCANCEL), -1 when there is no template.
  virtual INT DoModal();
  // Builds the dialog from its template and shows it without a modal loop.
  BOOL CreateModeless();

  // Called by a derived destructor before it frees its data; 1 by default.
  virtual BOOL OnRelease() { return 1; }
  // Called when the dialog has been built, before it is shown; 1 by default.
  virtual BOOL OnInitHook() { return 1; }

  UINT TemplateId() const { return m_templateId; }

  // Helpers on the control with system id `id` (nothing happens, and the
  // getters give empty or 0, when the dialog has no such control).
  std::string GetItemText(UINT id) const;
  void SetItemText(UINT id, const std::string& text);
  // The number at the start of the text: decimal (C atoi) or "%x".
  INT GetItemInt(UINT id, BOOL hex) const;
  // Decimal or upper-case hexadecimal, zero-filled to `width` (0: no fill).
  void SetItemInt(UINT id, INT value, BOOL hex, INT width);
  void EnableItem(UINT id, BOOL enable);
  INT GetCheck(UINT id) const;
  void SetCheck(UINT id, INT check);
  wxWindow* Item(UINT id) const;

 protected:
  // Builds the window from the template; false when there is none.
  bool BuildFromTemplate();
  void OnInitDialog(wxInitDialogEvent& event);

 private:
  UINT m_templateId;
  bool m_built = false;
  bool m_initialised = false;
};

// Creates the controls of `tmpl` in `dialog` (positions from dialog units
// of the template's font) and sizes the dialog to the template.
void BuildDialogControls(wxDialog& dialog, const name_res::DialogTemplate& tmpl);

}  // namespace name_share
