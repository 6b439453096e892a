/*
 * Counts admitted connections per peer and in total under one mutex; each Pass shares those
 * counts, so it can outlive the gate and still give its place back.
 */
#include "lan/connection_gate.h"

namespace pellor::lan {

ConnectionGate::Pass::~Pass() {
  if (!counts_) return;  // moved from
  std::lock_guard lock(counts_->mu);
  --counts_->total;
  // Erasing at zero keeps departed peers from piling up.
  if (auto it = counts_->per_peer.find(peer_); it != counts_->per_peer.end() && --it->second == 0)
    counts_->per_peer.erase(it);
}

std::optional<ConnectionGate::Pass> ConnectionGate::admit(std::uint32_t peer_address) {
  std::lock_guard lock(counts_->mu);
  if (counts_->total >= total_) return std::nullopt;
  std::size_t& mine = counts_->per_peer[peer_address];
  if (mine >= per_peer_) return std::nullopt;
  ++mine;
  ++counts_->total;
  return Pass(counts_, peer_address);
}

}  // namespace pellor::lan
