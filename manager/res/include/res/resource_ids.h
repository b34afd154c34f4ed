// The manager's numeric resource ids: strings, commands, menus, toolbars,
// dialogs, icons. These are the ids of the built-in resources and of the
// language files; windows translate them to toolkit ids with WxId.
#pragma once

#include <win32/types.h>

namespace name_res {

// Strings.
inline constexpr UINT IDS_PANE_OUTPUT = 4000;            // "信息输出"
inline constexpr UINT IDS_MAPPING_ERROR = 32813;         // "映射错误"
inline constexpr UINT IDS_TRAY_RUNNING = 32815;
inline constexpr UINT IDS_TRAY_STOPPED = 32816;
inline constexpr UINT IDS_LOG_SERVICE_START = 32818;
inline constexpr UINT IDS_LOG_NEW_CONFIG = 32819;
inline constexpr UINT IDS_LOG_SERVICE_STOPPED = 32820;
inline constexpr UINT IDS_LOG_LOAD_CONFIG = 32821;
inline constexpr UINT IDS_LOG_SAVE_CONFIG = 32823;
inline constexpr UINT IDS_RESULT_OK = 32825;             // not built in
inline constexpr UINT IDS_RESULT_FAILED = 32826;         // "失败"
inline constexpr UINT IDS_HELP_FILE = 32846;
inline constexpr UINT IDS_APP_TITLE = 57344;             // "Lorvik"
inline constexpr UINT IDS_COL_DEVTYPE = 61447;
inline constexpr UINT IDS_COL_DEVINDEX = 61448;
inline constexpr UINT IDS_COL_CANINDEX = 61449;
inline constexpr UINT IDS_COL_DESC = 61450;
inline constexpr UINT IDS_INSTALLING_DRIVER = 61451;
inline constexpr UINT IDS_STARTING = 61460;
inline constexpr UINT IDS_COL_PORT = 61462;
inline constexpr UINT IDS_COL_RX = 61464;
inline constexpr UINT IDS_COL_TX = 61465;
inline constexpr UINT IDS_TOOLBAR_TITLE = 61466;         // "标准"
inline constexpr UINT IDS_MENUBAR_TITLE = 61467;         // "菜单栏"
inline constexpr UINT IDS_COM_FORMAT = 61469;            // "COM%d"
inline constexpr UINT IDS_ASK_SAVE = 61473;
inline constexpr UINT IDS_SAVE_FAILED = 61474;
inline constexpr UINT IDS_ALREADY_RUNNING = 61476;
// The customisation sheet.
inline constexpr UINT IDS_CUST_OPTIONS = 35002;
inline constexpr UINT IDS_CUST_COMMANDS = 35003;
inline constexpr UINT IDS_CUST_SHOW_TEXT = 35004;
inline constexpr UINT IDS_CUST_SHOW_TIPS = 35005;
inline constexpr UINT IDS_CUST_CATEGORIES = 35006;
inline constexpr UINT IDS_CUST_COMMAND_LIST = 35007;
inline constexpr UINT IDS_CUST_ALL_COMMANDS = 35008;
inline constexpr UINT IDS_CUST_BUILTIN_MENUS = 35009;
inline constexpr UINT IDS_CUST_NEW_MENU = 35010;
inline constexpr UINT IDS_CUST_TITLE = 35011;
inline constexpr UINT IDS_CUST_CLOSE = 35012;
inline constexpr UINT IDS_SELECT_PORT = 61458;           // "请选择虚拟串口"
inline constexpr UINT IDS_FERROX_SUFFIX = 32847;         // "(本机端口:%d Ferrox设备IP:%s 设备端口:%d)"
inline constexpr UINT IDS_NO_DEVTYPE = 61480;            // no card type to map a port to
inline constexpr UINT IDS_SOCKETCAN_SUFFIX = 32870;      // "(网络接口:%s)"
inline constexpr UINT IDS_SLCAN_SUFFIX = 32871;          // "(串口设备:%s)"
// Message box captions by kind (Information, Warning, Error) and buttons.
inline constexpr UINT IDS_BUTTON_OK = 32883;             // "确定"
inline constexpr UINT IDS_BUTTON_CANCEL = 32884;         // "取消"
inline constexpr UINT IDS_BUTTON_YES = 32885;            // "是(&Y)"
inline constexpr UINT IDS_BUTTON_NO = 32886;             // "否(&N)"
// Titles of the file dialogs; the log line of a user guide that no program
// opened.
inline constexpr UINT IDS_OPEN_FILE_TITLE = 32887;       // "打开配置文件"
inline constexpr UINT IDS_SAVE_FILE_TITLE = 32888;       // "保存配置文件"
inline constexpr UINT IDS_LOG_HELP = 32889;              // "打开使用帮助(%s)"
// The name of card type `code` in a language file: string 33024 + code. The
// built-in resources have none, so "devtype.ini" names every type until a
// language file names it (english.xml names the shipped types).
inline constexpr UINT IDS_DEVTYPE_NAME_BASE = 33024;
// How programs outside the Windows layer reach the service (logged at its start).
inline constexpr UINT IDS_LOG_PORT_GATEWAY = 32860;      // "%s：终端 %s，RFC 2217 %s"
inline constexpr UINT IDS_LOG_SOCKETCAND = 32861;        // "socketcand 服务器 %s，总线 %s"
inline constexpr UINT IDS_GATEWAY_NONE = 32862;          // "无"
inline constexpr UINT IDS_LOG_SLCAN = 32864;             // "SLCAN 设备 %s"
// The machine of the running service lost, and the service restarted on the next one.
inline constexpr UINT IDS_LOG_MACHINE_LOST = 32865;       // "机器已丢失（其服务器已结束），正在新的机器上重启服务"
inline constexpr UINT IDS_LOG_SERVICE_RESTARTED = 32866;  // "服务在新的机器上重启"
// A gateway open to the network (logged at the service's start).
inline constexpr UINT IDS_LOG_NETWORK_OPEN = 32867;       // "警告：%s 监听 %s，对网络开放（允许的客户端：%s）"
inline constexpr UINT IDS_GATEWAY_ANY_CLIENT = 32868;     // "任何地址"
// Why ports of a configuration have no port device: the machine folder.
inline constexpr UINT IDS_LOG_MACHINE_FOLDER = 32869;     // "机器文件夹 %s 不可用：%s"
inline constexpr UINT IDS_DISK_FULL = 32872;              // "磁盘已满"
// The headless mode ending with a modified configuration.
inline constexpr UINT IDS_LOG_NOT_SAVED = 32863;         // "配置已修改，没有窗口询问，未保存"
// The port terminal.
inline constexpr UINT IDS_TERM_TITLE = 32891;            // "串口终端 - %s"
inline constexpr UINT IDS_TERM_SHOW_AS = 32892;          // "显示为："
inline constexpr UINT IDS_TERM_TEXT = 32893;             // "文本"
inline constexpr UINT IDS_TERM_HEX = 32894;              // "十六进制"
inline constexpr UINT IDS_TERM_CLEAR = 32895;            // "清除"
inline constexpr UINT IDS_TERM_ENDING = 32896;           // "行尾："
inline constexpr UINT IDS_TERM_ENDING_NONE = 32897;      // "无"
inline constexpr UINT IDS_TERM_SEND = 32898;             // "发送"
inline constexpr UINT IDS_TERM_OPEN = 32899;             // "打开"
inline constexpr UINT IDS_TERM_SETTINGS = 32900;         // "%d 波特，%d 个数据位，校验：%s，停止位：%s"
inline constexpr UINT IDS_TERM_NO_SETTINGS = 32901;      // "端口没有报告它的设置"
inline constexpr UINT IDS_PARITY_NONE = 32902;           // .. 32906: none, odd, even, mark, space
inline constexpr UINT IDS_TERM_OPENED = 32907;           // "%s 已打开"
inline constexpr UINT IDS_TERM_IN_USE = 32908;           // "%s 正被其他程序占用"
inline constexpr UINT IDS_TERM_NO_SERVICE = 32909;       // "服务没有运行：启动服务后再打开 %s"
inline constexpr UINT IDS_TERM_OPEN_FAILED = 32910;      // "无法打开 %s（错误 %d）"
inline constexpr UINT IDS_TERM_LOST = 32911;             // "%s 已关闭：端口出错（错误 %d）"
inline constexpr UINT IDS_TERM_NOT_TAKEN = 32912;        // "%s 没有接受 %d 个字节"

// The CAN traffic pane and its bus load plot; the port list's byte rates.
inline constexpr UINT IDS_TRAFFIC_PANE = 32914;      // "CAN 报文"
inline constexpr UINT IDS_TRAFFIC_COL_TIME = 32915;  // "时间"
inline constexpr UINT IDS_TRAFFIC_COL_CHANNEL = 32916; // "通道"
inline constexpr UINT IDS_TRAFFIC_COL_DIRECTION = 32917; // "方向"
inline constexpr UINT IDS_TRAFFIC_COL_ID = 32918;    // "标识符"
inline constexpr UINT IDS_TRAFFIC_COL_LENGTH = 32919; // "长度"
inline constexpr UINT IDS_TRAFFIC_COL_DATA = 32920;  // "数据"
inline constexpr UINT IDS_TRAFFIC_COL_TEXT = 32921;  // "文本"
inline constexpr UINT IDS_TRAFFIC_COL_PORT = 32922;  // "串口"
inline constexpr UINT IDS_TRAFFIC_RX = 32923;        // "接收"
inline constexpr UINT IDS_TRAFFIC_TX = 32924;        // "发送"
inline constexpr UINT IDS_TRAFFIC_PAUSE = 32925;     // "暂停"
inline constexpr UINT IDS_TRAFFIC_CLEAR = 32926;     // "清除"
inline constexpr UINT IDS_TRAFFIC_FOLLOW = 32927;    // "跟随最新"
inline constexpr UINT IDS_TRAFFIC_RELATIVE = 32928;  // "相对时间"
inline constexpr UINT IDS_TRAFFIC_ABSOLUTE = 32929;  // "绝对时间"
inline constexpr UINT IDS_TRAFFIC_PORT = 32930;      // "串口："
inline constexpr UINT IDS_TRAFFIC_CHANNEL = 32931;   // "通道："
inline constexpr UINT IDS_TRAFFIC_ID = 32932;        // "标识符："
inline constexpr UINT IDS_TRAFFIC_ID_TO = 32933;     // "至"
inline constexpr UINT IDS_TRAFFIC_DIRECTION = 32934; // "方向："
inline constexpr UINT IDS_TRAFFIC_ALL = 32935;       // "全部"
inline constexpr UINT IDS_TRAFFIC_RECORD = 32936;    // "记录..."
inline constexpr UINT IDS_TRAFFIC_STOP_RECORD = 32937; // "停止记录"
inline constexpr UINT IDS_TRAFFIC_REPLAY = 32938;    // "回放..."
inline constexpr UINT IDS_TRAFFIC_STOP_REPLAY = 32939; // "停止回放"
inline constexpr UINT IDS_TRAFFIC_STATUS = 32940;    // "保留 %d 帧，显示 %d 帧，丢失 %d 帧"
inline constexpr UINT IDS_TRAFFIC_FILTERED_ONLY = 32941; // "只记录筛选出的报文"
inline constexpr UINT IDS_TRAFFIC_RECORD_TITLE = 32942; // "记录 CAN 报文到 candump 日志"
inline constexpr UINT IDS_TRAFFIC_REPLAY_TITLE = 32943; // "回放 candump 日志"
inline constexpr UINT IDS_TRAFFIC_RECORDING = 32944; // "正在记录到 %s"
inline constexpr UINT IDS_TRAFFIC_REPLAYING = 32945; // "回放：已发送 %d / %d 帧"
inline constexpr UINT IDS_TRAFFIC_WRITE_FAILED = 32946; // "无法写入 %s"
inline constexpr UINT IDS_TRAFFIC_READ_FAILED = 32947; // "无法回放 %s：没有读到报文"
inline constexpr UINT IDS_TRAFFIC_REPLAY_ONTO = 32948; // "回放到哪个串口映射的通道："
inline constexpr UINT IDS_TRAFFIC_TIMING_RECORDED = 32949; // "按记录的时间"
inline constexpr UINT IDS_TRAFFIC_TIMING_FAST = 32950; // "尽快"
inline constexpr UINT IDS_TRAFFIC_FRAMES_PAGE = 32951; // "报文"
inline constexpr UINT IDS_TRAFFIC_LOAD_PAGE = 32952; // "总线负载"
inline constexpr UINT IDS_LOAD_FPS = 32953;          // "帧/秒"
inline constexpr UINT IDS_LOAD_PERCENT = 32954;      // "负载 %"
inline constexpr UINT IDS_LOAD_NO_CHANNEL = 32955;   // "没有映射的通道"
inline constexpr UINT IDS_COL_RX_RATE = 32956;       // "接收 B/s"
inline constexpr UINT IDS_COL_TX_RATE = 32957;       // "发送 B/s"
inline constexpr UINT IDS_COL_PASSED_OVER = 32958;   // "略过帧数"

// Refusals and warnings of the configuration commands.
inline constexpr UINT IDS_WARN_NO_PORT_DEVICE = 32959; // "警告：COM%d 没有端口设备，它的映射不工作"
inline constexpr UINT IDS_NOT_A_CONFIG = 32960;        // "%s 不是配置文件……"

// Commands.
inline constexpr UINT ID_NEW_CONFIG = 32777;
inline constexpr UINT ID_OPEN_CONFIG = 32781;
inline constexpr UINT ID_SAVE_CONFIG = 32782;
inline constexpr UINT ID_SAVE_CONFIG_AS = 32783;
inline constexpr UINT ID_START_SERVICE = 32786;
inline constexpr UINT ID_STOP_SERVICE = 32787;
inline constexpr UINT ID_SYS_SETTINGS = 32791;
inline constexpr UINT ID_CHANGE_CONFIG = 32793;
inline constexpr UINT ID_ENABLE_VCOM = 32795;
inline constexpr UINT ID_DISABLE_VCOM = 32797;
inline constexpr UINT ID_ENABLE_DEVICE = 32808;
inline constexpr UINT ID_DISABLE_DEVICE = 32809;
inline constexpr UINT ID_DELETE_DEVICE = 32810;
inline constexpr UINT ID_INFO_BAR = 32813;
inline constexpr UINT ID_TRAY_SHOW_HIDE = 32819;
inline constexpr UINT ID_HELP_USE = 32825;
inline constexpr UINT ID_LANG_CHINESE = 32826;
inline constexpr UINT ID_LANG_ENGLISH = 32827;
inline constexpr UINT ID_CHECK_UPDATE = 32828;
inline constexpr UINT ID_CUSTOMIZE = 35001;
inline constexpr UINT ID_PORT_TERMINAL = 32890;
inline constexpr UINT ID_TRAFFIC_PANE = 32913;
inline constexpr UINT ID_APP_ABOUT = 57664;
inline constexpr UINT ID_APP_EXIT = 57665;
inline constexpr UINT ID_FILE_MRU_FILE1 = 57616;         // .. 57619: the recent-file list
inline constexpr UINT ID_VIEW_TOOLBAR = 59392;
inline constexpr UINT ID_VIEW_STATUS_BAR = 59393;

// The commands whose menu items show a check mark: they are check items in
// every menu built from a menu resource.
inline constexpr bool IsCheckCommand(UINT id) {
  return id == ID_VIEW_TOOLBAR || id == ID_VIEW_STATUS_BAR || id == ID_INFO_BAR || id == ID_TRAFFIC_PANE ||
         id == ID_LANG_CHINESE || id == ID_LANG_ENGLISH;
}

// Menus, toolbars, dialogs, icons and bitmaps.
inline constexpr UINT IDR_MAINFRAME = 128;               // menu, toolbar and application icon
inline constexpr UINT IDR_POPUP = 139;                   // sub-menus "vcomstat" and "mainpop"
inline constexpr UINT IDR_TRAY = 145;                    // sub-menu "tray"
inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDD_PROGRESS = 129;
inline constexpr UINT IDD_CFG = 137;                     // the configuration dialog
inline constexpr UINT IDD_SYSCFG = 142;                  // the system settings dialog
inline constexpr UINT IDI_RUNNING = 143;
inline constexpr UINT IDI_STOPPED = 144;
inline constexpr UINT IDB_PANE_OUTPUT = 130;

// Controls of the progress dialog.
inline constexpr UINT IDC_PROGRESS = 1000;
inline constexpr UINT IDC_CANCEL = 2;                    // IDCANCEL

// Pane and child window ids.
inline constexpr UINT IDP_OUTPUT = 4000;                 // the docking pane of the information output
inline constexpr UINT IDC_LIST = 255;                    // the port list and the information list

}  // namespace name_res
