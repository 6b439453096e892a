#pragma once
// The Pharmacy Server: one per process, started, stopped and reported by the
// three host commands. Its threads (the one that routes requests, the one
// that accepts connections, the discovery responder) share one stop flag
// and end by themselves once it is set; each connection has a thread of its
// own for as long as its one request takes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "lan/http_service.h"
#include "lan/routes.h"

namespace pellor::lan {

struct LanHostStatus {
  bool running = false;
  std::uint16_t port = 0;  // 0 when no host runs
  std::optional<std::string> address;
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Stops a running host first (with its wait), checks the key, the database
// and the port, then starts the threads and fills the slot; the port is
// listening when this returns. On failure nothing runs. Port 0 takes one the
// system chooses, which the status then reports.
Status start_host(const LanHostConfig& config);
// Sets the running host's flag and waits 600 ms, and longer (at most 5 s)
// while its threads still hold the ports, all under the slot's lock; returns
// at once when no host runs.
void stop_host();
LanHostStatus host_status();

// This computer's IPv4 address on the interface that would carry outbound
// traffic; nothing when there is no such route.
std::optional<std::string> local_ip();

}  // namespace pellor::lan
