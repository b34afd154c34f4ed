// The eleven exports of lvbridge, each a forwarder to the one service object
// of the process. Null pointers from the caller match nothing (QGetDev, which
// cannot return its array, reports 0).
#include <common/lvbridge_exports.h>

#include "vcom.h"

namespace {
CVCom theVCom;  // constructed when the library loads, destroyed when it unloads
}  // namespace

extern "C" {

INT QInstallDriver(INT count, INT first) { return theVCom.InstallDriver(count, first); }

INT QGetInsDriverCount() { return theVCom.GetInsDriverCount(); }

INT QInstallVCom(const DWORD* ports, INT count, DWORD* list, INT* listLen) {
  return theVCom.InstallVCom(ports, count, list, listLen);
}

INT QAddVComMap(const VComMapItem* items, INT count) {
  return items == nullptr ? 1 : theVCom.Add(items, count);
}

INT QDelVComMap(const VComMapItem* items, INT count) {
  return items == nullptr ? 1 : theVCom.Delete(items, count);
}

INT QGetDevCount() { return theVCom.Count(); }

INT QGetDev(VComMapItem*** devs, INT* count) {
  if (devs == nullptr || count == nullptr) {
    return 0;
  }
  int length = 0;
  *devs = theVCom.List(length);
  *count = length;
  return 1;
}

INT QStartVCom(DWORD first, DWORD second, DWORD third) {
  return theVCom.Start(first, second, third);
}

INT QStopVCom() { return theVCom.Stop(); }

INT QModifyDev(const VComMapItem* item) { return item == nullptr ? 1 : theVCom.Modify(*item); }

INT QResetVComMap() { return theVCom.Reset(); }

}  // extern "C"
