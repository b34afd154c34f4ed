// The toolkit refuses command ids of 32767 and above, and most of the
// system's command ids are above it: one table turns the system's ids into
// toolkit ids and back. Ids below 5000 (dialog controls, panes) stay as they
// are; dialog buttons 1 and 2 are the toolkit's OK and Cancel.
#pragma once

#include <win32/types.h>

namespace name_res {

// The toolkit id of system id `sysId`; -1 (any id) for an unknown command.
int WxId(UINT sysId);
// The system id of toolkit id `wxId`; 0 when it is none of ours.
UINT SysId(int wxId);

}  // namespace name_res
