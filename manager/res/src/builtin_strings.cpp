// The built-in string table (simplified Chinese). A command's string holds
// its status-bar prompt and its tooltip, separated by a newline.
#include <map>

#include "res/resource_manager.h"

namespace name_res {
namespace {

// A function-local static, built once on the first call and keyed by raw numeric ids. Texts with
// printf-style placeholders must be given their arguments in the order written: for 32847 that is
// an int, then a string, then another int. 32846 holds the name of the help file rather than a
// sentence shown to the user.
const std::map<UINT, std::string>& Table() {
  static const std::map<UINT, std::string> table = {
      {4000, "信息输出"},
      {32777, "新建一个配置文件\n新建配置"},
      {32781, "打开一个配置文件\n打开配置"},
      {32782, "保存当前配置\n保存配置"},
      {32783, "将当前配置另存为新文件\n另存为"},
      {32786, "启动虚拟串口服务\n启动服务"},
      {32787, "停止虚拟串口服务\n停止服务"},
      {32791, "修改系统设置\n系统设置"},
      {32793, "更改选中的设备配置\n更改配置"},
      {32810, "删除选中的设备\n删除设备"},
      {32813, "映射错误"},
      {32815, "虚拟串口服务(for CAN)正在运行中"},
      {32816, "虚拟串口服务(for CAN)已经停止"},
      {32818, "服务启动"},
      {32819, "新建配置(%s)"},
      {32820, "服务已停止"},
      {32821, "装载配置(%s)"},
      {32823, "保存配置(%s)"},
      {32826, "失败"},
      {32846, "Help_cn.html"},
      {32847, "(本机端口:%d Ferrox设备IP:%s 设备端口:%d)"},
      {32860, "%s：终端 %s，RFC 2217 %s"},
      {32861, "socketcand 服务器 %s，总线 %s"},
      {32862, "无"},
      {32863, "配置已修改，没有窗口询问，未保存"},
      {32864, "SLCAN 设备 %s"},
      {32870, "(网络接口:%s)"},
      {32871, "(串口设备:%s)"},
      {32880, "信息"},
      {32881, "警告"},
      {32882, "错误"},
      {32883, "确定"},
      {32884, "取消"},
      {32885, "是(&Y)"},
      {32886, "否(&N)"},
      {32887, "打开配置文件"},
      {32888, "保存配置文件"},
      {32889, "打开使用帮助(%s)"},
      {35001, "自定义工具栏和菜单\n自定义"},
      {35002, "选项"},
      {35003, "命令"},
      {35004, "在工具栏按钮下显示文字"},
      {35005, "在工具栏上显示屏幕提示"},
      {35006, "类别:"},
      {35007, "命令:"},
      {35008, "所有命令"},
      {35009, "内置菜单"},
      {35010, "新菜单"},
      {35011, "自定义"},
      {35012, "关闭"},
      {57344, "Lorvik"},
      {57664, "显示程序信息和版本\n关于"},
      {57665, "退出程序\n退出"},
      {59392, "显示或隐藏工具栏\n工具栏"},
      {59393, "显示或隐藏状态栏\n状态栏"},
      {61447, "CAN卡类型"},
      {61448, "卡序号"},
      {61449, "CAN路数"},
      {61450, "说明"},
      {61451, "正在安装驱动，请稍候..."},
      {61458, "请选择虚拟串口"},
      {61460, "正在启动..."},
      {61462, "虚拟串口号"},
      {61464, "接收字节数"},
      {61465, "发送字节数"},
      {61466, "标准"},
      {61467, "菜单栏"},
      {61469, "COM%d"},
      {61473, "是否保存当前配置？"},
      {61474, "保存当前配置失败"},
      {61476, "虚拟串口服务器已经运行。"},
      {61480, "没有可用的CAN卡类型，请检查程序目录中的devtype.ini。"},
  };
  return table;
}

}  // namespace

// Returns nullopt when the id is absent, so an id that is missing is kept apart from one whose
// text is empty.
std::optional<std::string> BuiltinString(UINT id) {
  const auto& table = Table();
  const auto it = table.find(id);
  if (it == table.end()) {
    return std::nullopt;
  }
  return it->second;
}

// Returns the ids in ascending order, following the map's key order.
std::vector<UINT> BuiltinStringIds() {
  std::vector<UINT> ids;
  for (const auto& [id, text] : Table()) ids.push_back(id);
  return ids;
}

// A missing id becomes an empty string, so here it cannot be told apart from an empty text.
// DevTypeName relies on that empty result to fall back to the file name.
std::string CBuiltinResources::LoadString(UINT id) const { return BuiltinString(id).value_or(""); }

}  // namespace name_res
