// The built-in menus: the menu bar 128, the port list's pop-ups 139 and the
// tray's pop-up 145.
#include <map>

#include "res/resource_ids.h"
#include "res/resource_manager.h"

namespace name_res {
namespace {

// A command item with no children.
MenuItem Cmd(const char* text, UINT id) { return MenuItem{text, id, {}}; }
// A value-initialised item, placed between groups of commands.
MenuItem Sep() { return MenuItem{}; }
// A submenu item: its id is 0 and its children are moved in.
MenuItem Popup(const char* text, std::vector<MenuItem> children) {
  return MenuItem{text, 0, std::move(children)};
}

// Built once, on the first call, as a function-local static keyed by IDR_MAINFRAME, IDR_POPUP and
// IDR_TRAY. In the item texts, "&" marks the mnemonic letter and the part after "\t" is the
// shortcut shown beside the command. The popup menu holds two named submenus, "vcomstat" and
// "mainpop", each a separate tree under the same resource id. Several commands, such as
// ID_START_SERVICE, appear in more than one menu, so one handler serves every place it is used.
const std::map<UINT, MenuTemplate>& Menus() {
  static const std::map<UINT, MenuTemplate> menus = {
      {IDR_MAINFRAME,
       {{Popup("文件(&F)", {Cmd("新建配置(&N)\tCtrl+N", ID_NEW_CONFIG),
                              Cmd("打开配置(&O)...\tCtrl+O", ID_OPEN_CONFIG),
                              Cmd("保存配置(&S)\tCtrl+S", ID_SAVE_CONFIG),
                              Cmd("另存为...", ID_SAVE_CONFIG_AS), Sep(),
                              Cmd("最近的文件", ID_FILE_MRU_FILE1), Sep(),
                              Cmd("退出(&X)", ID_APP_EXIT)}),
         Popup("服务(&S)", {Cmd("启动服务", ID_START_SERVICE), Cmd("停止服务", ID_STOP_SERVICE),
                              Sep(), Cmd("更改配置", ID_CHANGE_CONFIG),
                              Cmd("删除设备", ID_DELETE_DEVICE), Sep(),
                              Cmd("系统设置", ID_SYS_SETTINGS)}),
         Popup("查看(&V)", {Cmd("工具栏", ID_VIEW_TOOLBAR), Cmd("状态栏", ID_VIEW_STATUS_BAR),
                              Cmd("信息栏", ID_INFO_BAR),
                              Cmd("CAN 报文", ID_TRAFFIC_PANE), Sep(), Cmd("自定义...", ID_CUSTOMIZE)}),
         Popup("语言(&L)", {Cmd("简体中文", ID_LANG_CHINESE), Cmd("英文", ID_LANG_ENGLISH)}),
         Popup("帮助(&H)", {Cmd("使用帮助", ID_HELP_USE), Cmd("更新版本", ID_CHECK_UPDATE), Sep(),
                              Cmd("关于Lorvik(&A)...", ID_APP_ABOUT)})}}},
      {IDR_POPUP,
       {{Popup("vcomstat", {Cmd("启用虚拟串口", ID_ENABLE_VCOM), Cmd("禁用虚拟串口", ID_DISABLE_VCOM),
                            Sep(), Cmd("启用设备", ID_ENABLE_DEVICE),
                            Cmd("禁用设备", ID_DISABLE_DEVICE)}),
         Popup("mainpop", {Cmd("启动服务", ID_START_SERVICE), Cmd("停止服务", ID_STOP_SERVICE), Sep(),
                           Cmd("更改设备配置", ID_CHANGE_CONFIG),
                           Cmd("删除设备", ID_DELETE_DEVICE), Sep(),
                           Cmd("打开串口终端", ID_PORT_TERMINAL)})}}},
      {IDR_TRAY,
       {{Popup("tray", {Cmd("显示/隐藏主窗口", ID_TRAY_SHOW_HIDE), Sep(),
                        Cmd("启动服务", ID_START_SERVICE), Cmd("停止服务", ID_STOP_SERVICE), Sep(),
                        Cmd("退出", ID_APP_EXIT)})}}},
  };
  return menus;
}

}  // namespace

// The ids come out in ascending order because std::map iterates its keys in order.
std::vector<UINT> BuiltinMenuIds() {
  std::vector<UINT> ids;
  for (const auto& [id, menu] : Menus()) ids.push_back(id);
  return ids;
}

// Looks the id up in the shared static table. Unknown ids give nullopt, so callers can tell a
// missing menu from an empty one.
std::optional<MenuTemplate> CBuiltinResources::LoadMenu(UINT id) const {
  const auto& menus = Menus();
  const auto it = menus.find(id);
  if (it == menus.end()) {
    return std::nullopt;
  }
  // Returns a copy of the stored template, because the optional is built from a const element.
  // Callers may change the copy without touching the table.
  return it->second;
}

}  // namespace name_res
