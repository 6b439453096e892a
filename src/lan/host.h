#pragma once
// The Pharmacy Server: one per process, started, stopped and reported by the
// three host commands; an HTTP thread and a discovery thread share one stop
// flag and end by themselves once it is set.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "lan/routes.h"

namespace pellor::lan {

struct LanHostStatus {
  bool running = false;
  std::uint16_t port = 0;  // 0 when no host runs
  std::optional<std::string> address;
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

inline constexpr std::size_t kMaxBodyBytes = 64u << 20;

// Stops a running host first (with its wait), checks the database and the
// port, then starts both threads and fills the slot. On failure nothing runs.
Status start_host(const LanHostConfig& config);
// Sets the running host's flag and waits 600 ms, all under the slot's lock;
// returns at once when no host runs.
void stop_host();
LanHostStatus host_status();

// This computer's IPv4 address on the interface that would carry outbound
// traffic; nothing when there is no such route.
std::optional<std::string> local_ip();

// The HTTP thread's body: serves until the flag is set or accepting fails.
void lan_serve(LanHostConfig config, StopFlag stop_flag);

}  // namespace pellor::lan
