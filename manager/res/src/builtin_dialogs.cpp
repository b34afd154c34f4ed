// The built-in dialog templates (simplified Chinese): the about box 100, the
// progress dialog 129, the configuration dialog 137 and the system settings
// dialog 142. Positions and sizes in dialog units.
#include <map>

#include "res/dialog_ids.h"
#include "res/resource_ids.h"
#include "res/resource_manager.h"

namespace name_res {
namespace {

// A static text control; the braces fill the fields in declaration order up to style, which is 0
// here, and leave resource at 0, so the label shows its text.
DialogControl Label(const char* text, UINT id, int x, int y, int cx, int cy) {
  return {"STATIC", text, id, x, y, cx, cy, 0};
}
// Kind becomes the style: 0 is a plain push button, while BS_DEFPUSHBUTTON, BS_AUTOCHECKBOX or
// BS_GROUPBOX select the other button kinds that the templates use.
DialogControl Button(const char* text, UINT id, int x, int y, int cx, int cy, DWORD kind = 0) {
  return {"BUTTON", text, id, x, y, cx, cy, kind};
}
// A group box is a BUTTON of kind BS_GROUPBOX and always carries IDC_STATIC, since nothing refers
// to it by id.
DialogControl Group(const char* text, int x, int y, int cx, int cy) {
  return Button(text, IDC_STATIC, x, y, cx, cy, BS_GROUPBOX);
}
// Edits start empty and carry ES_AUTOHSCROLL, so text longer than the box scrolls instead of being
// refused.
DialogControl Edit(UINT id, int x, int y, int cx, int cy) {
  return {"EDIT", "", id, x, y, cx, cy, ES_AUTOHSCROLL};
}
// Every drop-down list gets a height of 200 dialog units; in a combo box template that height
// covers the opened list, not just the closed field.
DialogControl DropDown(UINT id, int x, int y, int cx) {
  return {"COMBOBOX", "", id, x, y, cx, 200, CBS_DROPDOWNLIST};
}
// An etched horizontal separator, 2 units high, with no text.
DialogControl Line(int x, int y, int cx) { return {"STATIC", "", IDC_STATIC, x, y, cx, 2, SS_ETCHEDHORZ}; }

// The icon control has resource set to IDR_MAINFRAME, so it shows the application icon in place of
// its empty text. The OK button uses id 1, which the toolkit treats as its own OK.
DialogTemplate AboutBox() {
  DialogControl icon{"STATIC", "", IDC_STATIC, 11, 10, 21, 20, SS_ICON};
  icon.resource = IDR_MAINFRAME;
  return {IDD_ABOUTBOX, "关于 虚拟串口服务器(for CAN)", 0, 0, 242, 117, "宋体", 9,
          {icon,
           Label("虚拟串口服务器(for CAN)    版本: 1.04", IDC_STATIC, 40, 10, 195, 8),
           Label("build", IDC_ABOUT_BUILD, 40, 22, 195, 8),
           Label("技术支持电话: +86 21 5550 0104", IDC_STATIC, 40, 36, 195, 8),
           Label("邮箱:", IDC_STATIC, 40, 50, 30, 8),
           Label("support@lorvik.example.org", IDC_ABOUT_MAIL, 74, 50, 160, 8),
           Label("主页:", IDC_STATIC, 40, 62, 30, 8),
           Label("https://lorvik.example.org", IDC_ABOUT_WEB, 74, 62, 160, 8),
           Line(0, 78, 242),
           Label("Lorvik 项目发布，保留所有权利。", IDC_STATIC, 11, 90, 160, 8),
           Button("确定", 1, 185, 94, 50, 14, BS_DEFPUSHBUTTON)}};
}

// No caption. The cancel button is IDC_CANCEL, which is 2, so the toolkit handles it as Cancel.
DialogTemplate Progress() {
  return {IDD_PROGRESS, "", 0, 0, 218, 43, "宋体", 9,
          {{"msctls_progress32", "", IDC_PROGRESS, 7, 7, 204, 10, 0},
           {"BUTTON", "取消", IDC_CANCEL, 84, 22, 50, 14, 0}}};
}

// The IP fields at y 198–200 and the DevName edit with its two labels share one place, so showing
// them all at once would stack them on top of each other. Ids only need to be unique within one
// dialog: 1021 is both Batch add here and "..." in dialog 142.
DialogTemplate CfgDialog() {
  return {IDD_CFG, "配置属性", 0, 0, 524, 295, "宋体", 9,
          {Label("虚拟串口数:", IDC_STATIC, 14, 14, 100, 8),
           DropDown(IDC_CFG_PORT_COUNT, 116, 12, 60),
           Button("建立虚拟串口", IDC_CFG_CREATE_PORTS, 182, 11, 72, 14),
           Label("CAN波特率:", IDC_STATIC, 14, 34, 100, 8),
           DropDown(IDC_CFG_BAUD, 116, 32, 60),
           Label("每个虚拟串口每次转发CAN帧:", IDC_STATIC, 270, 14, 160, 8),
           Edit(IDC_CFG_VCOM_SEND, 436, 12, 50, 12),
           Label("每个CAN网络每次转发CAN帧:", IDC_STATIC, 270, 32, 160, 8),
           Edit(IDC_CFG_CAN_SEND, 436, 30, 50, 12),
           Label("每个CAN网络每次转发间隔(ms):", IDC_STATIC, 270, 50, 160, 8),
           Edit(IDC_CFG_CAN_INTERVAL, 436, 48, 50, 12),
           Group(" 端口映射 ", 7, 68, 510, 200),
           Group(" 未映射串口 ", 14, 80, 190, 182),
           Label("虚拟串口:", IDC_STATIC, 22, 96, 70, 8),
           DropDown(IDC_CFG_FREE_PORTS, 96, 94, 100),
           Label("CAN卡类型:", IDC_STATIC, 22, 114, 70, 8),
           DropDown(IDC_CFG_DEVTYPE, 96, 112, 100),
           Label("CAN卡序号:", IDC_STATIC, 22, 132, 70, 8),
           DropDown(IDC_CFG_DEVINDEX, 96, 130, 100),
           Label("CAN路数:", IDC_STATIC, 22, 150, 70, 8),
           DropDown(IDC_CFG_CANINDEX, 96, 148, 100),
           Label("本机端口:", IDC_CFG_LOCAL_PORT_LABEL, 22, 168, 70, 8),
           Edit(IDC_CFG_LOCAL_PORT, 96, 166, 100, 12),
           Label("设备端口:", IDC_CFG_DEV_PORT_LABEL, 22, 184, 70, 8),
           Edit(IDC_CFG_DEV_PORT, 96, 182, 100, 12),
           Label("设备IP:", IDC_CFG_DEV_IP_LABEL, 22, 200, 70, 8),
           Edit(IDC_CFG_DEV_IP, 96, 198, 100, 12),
           Label("网络接口:", IDC_CFG_IFACE_LABEL, 22, 200, 70, 8),
           Label("串口设备:", IDC_CFG_TTY_LABEL, 22, 200, 70, 8),
           Edit(IDC_CFG_DEV_NAME, 96, 198, 100, 12),
           Label("串口说明(可选):", IDC_STATIC, 22, 220, 174, 8),
           Edit(IDC_CFG_DESC, 22, 232, 174, 12),
           Button("添加(&A)>>", IDC_CFG_ADD, 210, 120, 56, 14),
           Button("批量添加", IDC_CFG_BATCH_ADD, 210, 140, 56, 14),
           Button("删除(&D)<<", IDC_CFG_DELETE, 210, 160, 56, 14),
           Group(" 已映射串口 ", 272, 80, 238, 182),
           {"SysListView32", "", IDC_CFG_MAPPED, 278, 92, 226, 164, 0},
           Button("确定", 1, 404, 274, 50, 14, BS_DEFPUSHBUTTON),
           Button("取消", 2, 460, 274, 50, 14)}};
}

// Three check boxes come first, then the default configuration path with its browse button. A line
// then separates these from OK (1) and Cancel (2).
DialogTemplate SysCfgDialog() {
  return {IDD_SYSCFG, "系统设置", 0, 0, 234, 139, "宋体", 9,
          {Button("开机自动运行软件", IDC_SYS_AUTO_OPEN, 19, 9, 108, 10, BS_AUTOCHECKBOX),
           Button("软件启动后自动启动服务", IDC_SYS_AUTO_RUN, 19, 27, 118, 10, BS_AUTOCHECKBOX),
           Button("软件启动时隐藏界面", IDC_SYS_AUTO_MIN, 19, 45, 118, 10, BS_AUTOCHECKBOX),
           Label("软件启动时默认装载配置:", IDC_STATIC, 20, 66, 105, 8),
           Edit(IDC_SYS_DEFAULT_FILE, 32, 82, 166, 14),
           Button("...", IDC_SYS_BROWSE, 199, 82, 16, 14),
           Line(0, 107, 233),
           Button("确定", 1, 56, 116, 50, 14, BS_DEFPUSHBUTTON),
           Button("取消", 2, 119, 116, 50, 14)}};
}

// A function-local static, built once on the first call and kept until the program exits. That
// lifetime keeps the pointers returned by LoadDialogTemplate valid.
const std::map<UINT, DialogTemplate>& Dialogs() {
  static const std::map<UINT, DialogTemplate> dialogs = {
      {IDD_ABOUTBOX, AboutBox()},
      {IDD_PROGRESS, Progress()},
      {IDD_CFG, CfgDialog()},
      {IDD_SYSCFG, SysCfgDialog()},
  };
  return dialogs;
}

}  // namespace

// Returns a pointer into the static map, or null for an id that has no template. For example, 137
// finds the configuration dialog, while 130 gives null.
const DialogTemplate* CBuiltinResources::LoadDialogTemplate(UINT id) const {
  const auto& dialogs = Dialogs();
  const auto it = dialogs.find(id);
  return it == dialogs.end() ? nullptr : &it->second;
}

// std::map iterates its keys in ascending order, so this yields 100, 129, 137, 142, the ascending
// order the declaration promises.
std::vector<UINT> BuiltinDialogIds() {
  std::vector<UINT> ids;
  for (const auto& [id, dialog] : Dialogs()) ids.push_back(id);
  return ids;
}

}  // namespace name_res
