#pragma once
// How many connections the host holds at once: a few per peer address and
// a few dozen in all. One desktop (whose calls run at most eight at a time)
// never meets the limit; a peer that opens connections by the thousand
// takes only its share, and each place it holds is given back when its
// head is late (kHeadDeadline).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace pellor::lan {

inline constexpr std::size_t kMaxConnectionsPerPeer = 16;
inline constexpr std::size_t kMaxConnections = 64;

class ConnectionGate {
  struct Counts {
    std::mutex mu;
    std::map<std::uint32_t, std::size_t> per_peer;
    std::size_t total = 0;
  };

 public:
  // A place taken; given back when the pass is dropped.
  class Pass {
   public:
    Pass(std::shared_ptr<Counts> counts, std::uint32_t peer) : counts_(std::move(counts)), peer_(peer) {}
    Pass(Pass&&) noexcept = default;
    Pass& operator=(Pass&&) = delete;
    ~Pass();

   private:
    std::shared_ptr<Counts> counts_;
    std::uint32_t peer_;
  };

  ConnectionGate(std::size_t per_peer, std::size_t total)
      : per_peer_(per_peer), total_(total), counts_(std::make_shared<Counts>()) {}

  // Nothing when the peer, or the host, holds its limit already.
  std::optional<Pass> admit(std::uint32_t peer_address);

 private:
  std::size_t per_peer_, total_;
  std::shared_ptr<Counts> counts_;
};

}  // namespace pellor::lan
