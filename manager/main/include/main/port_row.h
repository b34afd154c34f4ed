// The texts of one row of the port list, shared by the window's list and
// the headless mode's table.
#pragma once

#include <common/vcom_map_item.h>
#include <win32/types.h>

#include <array>
#include <string>

namespace name_config {
class CCfg;
}

namespace name_main {

inline constexpr int kPortColumns = 10;
inline constexpr int kColumnPort = 3;
inline constexpr int kColumnRx = 4;
inline constexpr int kColumnTx = 5;
inline constexpr int kColumnRxRate = 6;
inline constexpr int kColumnTxRate = 7;
inline constexpr int kColumnPassedOver = 8;
inline constexpr int kColumnDesc = 9;

// The title string id of each column.
extern const std::array<UINT, kPortColumns> kPortColumnTitles;
// The width of each column in pixels.
extern const std::array<int, kPortColumns> kPortColumnWidths;

// Card type name, card index, channel, "COM%d" (or "映射错误" when the port
// has no port device), received, sent, bytes per second received and sent
// (0 until the list has measured them), frames the port's channel passed
// over (received for no port), description.
std::array<std::string, kPortColumns> PortRowTexts(const name_config::CCfg& cfg,
                                                   const VComMapItem& item);
// A byte counter as its row shows it.
std::string CounterText(LONGLONG value);
// A byte rate as its row shows it: whole bytes per second.
std::string RateText(double bytesPerSecond);

}  // namespace name_main
