#pragma once
// The host's listening socket, bound before the start is answered, so a
// started host is already taking connections and a port it cannot have is
// reported with the system's own reason.
#include <cstdint>

#include "core/result.h"
#include "lan/socket.h"

namespace pellor::lan {

struct Listener {
  Socket socket;       // non-blocking, on every IPv4 interface
  std::uint16_t port;  // the one really bound: the system's choice for 0
};

// Error: "port N is not available: " and the system's text.
Result<Listener> listen_tcp(std::uint16_t port);

}  // namespace pellor::lan
