#pragma once
// Finding Pharmacy Servers on the local network without typing an address:
// a fixed UDP probe, and each running host's answer with its HTTP port,
// name and pharmacy.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lan/host.h"

namespace pellor::lan {

inline constexpr std::string_view kDiscoveryProbe = "PELLOR-DISCOVER";
inline constexpr std::uint16_t kDiscoveryPort = 8766;
inline constexpr std::uint64_t kDefaultPeerPort = 8765;

struct LanPeer {
  std::string host;  // the address the reply came from
  std::uint64_t port = kDefaultPeerPort;
  std::string name;
  std::string pharmacy_id;
};

// {"name", "pharmacy_id", "port"}, compact, keys in ascending order.
std::string discovery_reply(const LanHostConfig& config);
// One peer from a reply's bytes; nothing when they are not JSON.
std::optional<LanPeer> peer_from_reply(std::string_view datagram, std::string host);

// The responder thread of a running host: answers each exact probe on the
// discovery port until the flag is set.
void discovery_responder(LanHostConfig config, StopFlag stop_flag);

// Sends one probe to `target` (the broadcast address when none) at `port`
// and collects replies until `wait` has passed, one peer per sending host,
// in the order they arrived.
std::vector<LanPeer> discover_peers(std::uint16_t port, std::chrono::milliseconds wait,
                                    const std::optional<std::string>& target);

}  // namespace pellor::lan
