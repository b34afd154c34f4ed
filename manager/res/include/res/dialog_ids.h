// Control ids of the configuration dialog 137, the system settings dialog
// 142 and the about box 100 (the ids of their templates, built in or from a
// language file).
#pragma once

#include <win32/types.h>

namespace name_res {

// Labels without a role of their own (-1 as a 16-bit id).
inline constexpr UINT IDC_STATIC = 0xFFFF;

// Configuration dialog 137.
inline constexpr UINT IDC_CFG_PORT_COUNT = 1000;     // drop-down list: number of virtual ports
inline constexpr UINT IDC_CFG_CREATE_PORTS = 1001;   // button: create virtual ports
inline constexpr UINT IDC_CFG_FREE_PORTS = 1005;     // drop-down list: unmapped ports
inline constexpr UINT IDC_CFG_MAPPED = 1006;         // report list: mapped ports
inline constexpr UINT IDC_CFG_DESC = 1007;           // edit: description
inline constexpr UINT IDC_CFG_DEVTYPE = 1008;        // drop-down list: card type
inline constexpr UINT IDC_CFG_DEVINDEX = 1009;       // drop-down list: card index
inline constexpr UINT IDC_CFG_CANINDEX = 1010;       // drop-down list: CAN channel
inline constexpr UINT IDC_CFG_BAUD = 1011;           // drop-down list: CAN bit rate
inline constexpr UINT IDC_CFG_ADD = 1012;            // button: Add
inline constexpr UINT IDC_CFG_DELETE = 1013;         // button: Delete
inline constexpr UINT IDC_CFG_VCOM_SEND = 1014;      // edit: VComSendCount
inline constexpr UINT IDC_CFG_CAN_SEND = 1015;       // edit: CANSendCount
inline constexpr UINT IDC_CFG_CAN_INTERVAL = 1016;   // edit: CANSendInterval
inline constexpr UINT IDC_CFG_BATCH_ADD = 1021;      // button: Batch add
inline constexpr UINT IDC_CFG_LOCAL_PORT = 1024;     // edit: LocalPort (type 12)
inline constexpr UINT IDC_CFG_DEV_PORT = 1025;       // edit: DevPort (type 12)
inline constexpr UINT IDC_CFG_DEV_IP = 1026;         // edit: IPAddr (type 12)
inline constexpr UINT IDC_CFG_LOCAL_PORT_LABEL = 1027;
inline constexpr UINT IDC_CFG_DEV_PORT_LABEL = 1028;
inline constexpr UINT IDC_CFG_DEV_IP_LABEL = 1029;
inline constexpr UINT IDC_CFG_DEV_NAME = 1030;       // edit: DevName (types 0x40, 0x41)
inline constexpr UINT IDC_CFG_IFACE_LABEL = 1031;    // label of DevName for type 0x40
inline constexpr UINT IDC_CFG_TTY_LABEL = 1032;      // label of DevName for type 0x41

// System settings dialog 142.
inline constexpr UINT IDC_SYS_AUTO_OPEN = 1018;      // check box: start with the session
inline constexpr UINT IDC_SYS_AUTO_RUN = 1019;       // check box: start the service
inline constexpr UINT IDC_SYS_DEFAULT_FILE = 1020;   // edit: default configuration
inline constexpr UINT IDC_SYS_BROWSE = 1021;         // button "..."
inline constexpr UINT IDC_SYS_AUTO_MIN = 1022;       // check box: hide at start

// About box 100.
inline constexpr UINT IDC_ABOUT_MAIL = 1022;         // link: support mail address
inline constexpr UINT IDC_ABOUT_WEB = 1023;          // link: the web site
inline constexpr UINT IDC_ABOUT_BUILD = 1122;        // text "build", replaced by the build stamp

}  // namespace name_res
