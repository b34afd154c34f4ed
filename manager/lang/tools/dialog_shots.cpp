// lorvik_dialog_shots OUTDIR: screenshots of the configuration dialog (with
// rows, and with the network converter, SocketCAN and SLCAN types chosen), the settings dialog
// and the about box in each language, as PNG files in OUTDIR. Run under
// Xvfb (scripts/dialog_screenshots.sh); each dialog is shown at the top
// left of the screen, the screen is captured with ImageMagick's import and
// cut to the dialog.
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <about/about_dlg.h>
#include <config/cfg_dlg.h>
#include <res/dialog_ids.h>
#include <res/resource_manager.h>
#include <share/headless_progress.h>
#include <sysconfig/sys_cfg_dlg.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <cstdio>
#include <string>

#include "lang/language.h"
#include "lang/resource_manager_xml.h"

namespace {

// The global services the dialogs need; nothing here is shown.
class ShotGlobal : public name_share::CGenGlobal, name_share::IStringTable, name_share::IMessageBoxes {
 public:
  ShotGlobal() : CGenGlobal(*this, *this, m_progress) {}
  std::string LoadString(UINT id) const override { return name_res::XTPResourceManager().LoadString(id); }
  INT ShowMessageBox(wxWindow*, const std::string&, const std::string&, UINT) override { return IDOK; }
  void AddInfoLine(const std::string&, BOOL, BOOL, INT) override {}

 private:
  name_share::CHeadlessProgressRunner m_progress;
};

bool Capture(wxDialog& dialog, const std::string& path) {
  dialog.Move(0, 0);
  dialog.Raise();
  for (int i = 0; i < 20; ++i) {
    wxYield();
    wxMilliSleep(20);
  }
  const wxString screen = path + ".screen.png";
  if (wxExecute("import -window root " + screen, wxEXEC_SYNC) != 0) return false;
  wxImage image(screen, wxBITMAP_TYPE_PNG);
  wxRemoveFile(screen);
  if (!image.IsOk()) return false;
  const wxRect rect = dialog.GetScreenRect().Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
  return image.GetSubImage(rect).SaveFile(path, wxBITMAP_TYPE_PNG);
}

VComMapItem Mapping(USHORT port, BYTE type, BYTE channel, const char* desc) {
  VComMapItem item;
  item.PortNo = port;
  item.DevType = type;
  item.CANIndex = channel;
  item.Desc = desc;
  return item;
}

// The dialog with the card type of `code` chosen and its interface or tty
// typed; false when the device type file has no such type.
bool ShootDevNameType(name_config::CCfgDlg& dialog,
                      const std::vector<name_sysconfig::CDevType>& types, BYTE code,
                      const char* name, const std::string& path) {
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i].code != code) continue;
    dialog.Choice(name_res::IDC_CFG_DEVTYPE)->SetSelection(static_cast<int>(i));
    dialog.OnDevTypeChanged();
    dialog.SetItemText(name_res::IDC_CFG_DEV_NAME, name);
    return Capture(dialog, path);
  }
  return false;
}

bool ShootLanguage(ShotGlobal& global, const std::string& dir, const std::string& tag) {
  name_install::CInstallEnv env(global);
  name_config::CfgData cfg;
  cfg.InstalledPorts = {3, 5, 6, 7, 8};
  cfg.AddRecord(Mapping(5, 1, 0, tag == "en" ? "line A" : "产线A"));
  cfg.AddRecord(Mapping(6, 2, 1, tag == "en" ? "loopback" : "回环测试"));
  // The card types of the device type file, named as it names them in
  // either language.
  const std::vector<name_sysconfig::CDevType> types = name_sysconfig::GetDevTypes();
  bool ok = true;
  {
    name_config::CfgData working = cfg;
    auto* dialog = new name_config::CCfgDlg(env, working, cfg, cfg.Mappings()[0], types);
    ok &= dialog->CreateModeless() && Capture(*dialog, dir + "/cfg_dialog_" + tag + ".png");
    dialog->Choice(name_res::IDC_CFG_DEVTYPE)->SetSelection(2);
    dialog->OnDevTypeChanged();
    dialog->SetItemText(name_res::IDC_CFG_DEV_IP, "192.168.1.20");
    dialog->SetItemText(name_res::IDC_CFG_DEV_PORT, "8000");
    dialog->SetItemText(name_res::IDC_CFG_LOCAL_PORT, "4001");
    ok &= Capture(*dialog, dir + "/cfg_dialog_type12_" + tag + ".png");
    ok &= ShootDevNameType(*dialog, types, 0x40, "can0", dir + "/cfg_dialog_socketcan_" + tag + ".png");
    ok &= ShootDevNameType(*dialog, types, 0x41, "/dev/ttyUSB0@115200",
                           dir + "/cfg_dialog_slcan_" + tag + ".png");
    delete dialog;
  }
  {
    name_sysconfig::CSysCfgDlg dialog({1, 1, 0, "/home/operator/line.lorvk"}, nullptr);
    ok &= dialog.CreateModeless() && Capture(dialog, dir + "/sys_cfg_dialog_" + tag + ".png");
  }
  {
    name_main::CAboutDlg dialog(nullptr);
    ok &= dialog.CreateModeless() && Capture(dialog, dir + "/about_box_" + tag + ".png");
  }
  return ok;
}

class ShotsApp : public wxApp {
 public:
  bool OnInit() override {
    if (argc < 2) {
      std::fprintf(stderr, "usage: lorvik_dialog_shots OUTDIR\n");
      return false;
    }
    wxInitAllImageHandlers();
    const std::string dir = argv[1].utf8_string();
    ShotGlobal global;
    bool ok = name_lang::InstallLanguage(name_lang::kLangChinese) && ShootLanguage(global, dir, "cn");
    ok = ok && name_lang::InstallLanguage(name_lang::kLangEnglish) && ShootLanguage(global, dir, "en");
    name_lang::CloseLanguage();
    std::printf("%s\n", ok ? dir.c_str() : "screenshots failed");
    m_status = ok ? 0 : 1;
    return false;
  }
  int OnExit() override { return m_status; }

 private:
  int m_status = 1;
};

}  // namespace

wxIMPLEMENT_APP(ShotsApp);
