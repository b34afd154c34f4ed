// The rule that admits or refuses a TCP client, from what is known of it:
// its address, its socket in this computer's tables, and (asked only when
// that socket is not listed) whether its address is one of this computer's.
#pragma once

#include <functional>
#include <optional>

#include "endpoint.h"
#include "netaccess/client_access.h"

namespace netaccess {

Admission Decide(const Endpoint& peer, const LocalPeer& local,
                 const std::function<std::optional<bool>()>& own, const AllowList& allowed);

}  // namespace netaccess
