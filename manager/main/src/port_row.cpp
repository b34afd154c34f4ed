// The texts of one row of the port list.
#include "main/port_row.h"

#include <config/cfg.h>
#include <res/resource_ids.h>
#include <res/resource_manager.h>
#include <sysconfig/dev_types.h>

#include <cmath>

namespace name_main {

using namespace name_res;

const std::array<UINT, kPortColumns> kPortColumnTitles = {
    IDS_COL_DEVTYPE, IDS_COL_DEVINDEX, IDS_COL_CANINDEX, IDS_COL_PORT,
    IDS_COL_RX,      IDS_COL_TX,       IDS_COL_RX_RATE, IDS_COL_TX_RATE, IDS_COL_PASSED_OVER,
    IDS_COL_DESC};
// Wide enough for the built-in titles and type names in this toolkit's
// default font, which is larger than the one the widths were first made for.
const std::array<int, kPortColumns> kPortColumnWidths = {120, 60, 70, 90, 90, 90, 90, 90, 90, 300};

std::string CounterText(LONGLONG value) { return std::to_string(value); }

std::string RateText(double bytesPerSecond) { return std::to_string(std::llround(bytesPerSecond)); }

std::array<std::string, kPortColumns> PortRowTexts(const name_config::CCfg& cfg,
                                                   const VComMapItem& item) {
  const auto& strings = XTPResourceManager();
  std::string port = strings.LoadString(IDS_MAPPING_ERROR);
  if (cfg.IsInstalled(item.PortNo)) {
    port = strings.LoadString(IDS_COM_FORMAT);
    if (const auto at = port.find("%d"); at != std::string::npos) {
      port.replace(at, 2, std::to_string(item.PortNo));
    }
  }
  const auto* type = name_sysconfig::FindDevType(item.DevType);
  return {type != nullptr ? DevTypeName(type->code, type->name) : std::string(),
          std::to_string(item.DevIndex),
          std::to_string(item.CANIndex),
          port,
          CounterText(item.RxBytes.load(std::memory_order_relaxed)),
          CounterText(item.TxBytes.load(std::memory_order_relaxed)),
          RateText(0),
          RateText(0),
          CounterText(item.PassedOver.load(std::memory_order_relaxed)),
          item.Desc};
}

}  // namespace name_main
