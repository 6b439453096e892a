/*
 * Both ends of a UDP exchange that finds hosts on the network. The responder waits on the
 * discovery port and answers a matching probe with a JSON text built once at its start. The
 * searching side sends one probe from a port the system picks, then parses replies into peers
 * until its time is up. Both sides read with a timeout, so their loops regain control even when
 * nothing arrives.
 */
#include "lan/discovery.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>

#include "lan/json_text.h"
#include "lan/socket.h"

namespace pellor::lan {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kProbeBuffer = 64;
constexpr std::size_t kReplyBuffer = 512;
// Bounds how long a quiet responder takes to notice the stop flag, and so how long it keeps the
// discovery port after a stop.
constexpr auto kResponderReadTimeout = 400ms;
constexpr auto kProbeReadTimeout = 250ms;

void set_read_timeout(int fd, std::chrono::milliseconds t) {
  // Splits the time into whole seconds and the rest in microseconds: 400 ms becomes 0 s and 400000
  // us.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

Socket bound_udp(std::uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return s;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(port);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) s.reset();
  return s;
}

// A datagram longer than the buffer is a receive error, as it would be where
// the system reports truncation itself: half a reply must not pass as one.
ssize_t receive(int fd, char* buf, std::size_t size, sockaddr_in& from) {
  socklen_t len = sizeof from;
  ssize_t n = ::recvfrom(fd, buf, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
  if (n > static_cast<ssize_t>(size)) return -1;
  return n;
}

std::optional<sockaddr_in> resolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  // Copied out because the list that holds the address is freed next.
  sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  ::freeaddrinfo(found);
  addr.sin_port = htons(port);
  return addr;
}

}  // namespace

std::string discovery_reply(const LanHostConfig& config) {
  return write_json(SortedJson{{"name", config.name}, {"pharmacy_id", config.pharmacy_id}, {"port", config.port}});
}

// Only text that fails to parse is refused. A missing field, or one of the wrong type, keeps its
// default, so a reply of {} still gives a peer on port 8765 with an empty name.
std::optional<LanPeer> peer_from_reply(std::string_view datagram, std::string host) {
  auto v = parse_json(datagram);
  if (!v) return std::nullopt;
  LanPeer peer;
  peer.host = std::move(host);
  if (v->is_object()) {
    if (auto it = v->find("port"); it != v->end() && it->is_number_unsigned()) peer.port = it->get<std::uint64_t>();
    if (auto it = v->find("name"); it != v->end() && it->is_string()) peer.name = it->get<std::string>();
    if (auto it = v->find("pharmacy_id"); it != v->end() && it->is_string()) peer.pharmacy_id = it->get<std::string>();
  }
  return peer;
}

void discovery_responder(LanHostConfig config, StopFlag stop_flag) {
  Socket s = bound_udp(config.discovery_port);
  if (!s.valid()) return;
  set_read_timeout(s.fd(), kResponderReadTimeout);
  const std::string reply = discovery_reply(config);
  char buf[kProbeBuffer];
  while (!stop_flag->load(std::memory_order_relaxed)) {
    sockaddr_in from{};
    const ssize_t n = receive(s.fd(), buf, sizeof buf, from);
    // A timeout or receive error comes back as -1 and also lands here, which leads back to the
    // flag check.
    if (n != static_cast<ssize_t>(kDiscoveryProbe.size())) continue;
    if (std::string_view(buf, static_cast<std::size_t>(n)) != kDiscoveryProbe) continue;
    ::sendto(s.fd(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
  }
}

std::vector<LanPeer> discover_peers(std::uint16_t port, std::chrono::milliseconds wait,
                                    const std::optional<std::string>& target) {
  std::vector<LanPeer> peers;
  Socket s = bound_udp(0);
  if (!s.valid()) return peers;
  // Without this option the system refuses to send to a broadcast address.
  int yes = 1;
  ::setsockopt(s.fd(), SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
  set_read_timeout(s.fd(), kProbeReadTimeout);

  // An unresolvable target sends nothing, and the call still listens for the full wait before it
  // returns.
  if (auto to = resolve(target.value_or("255.255.255.255"), port))
    ::sendto(s.fd(), kDiscoveryProbe.data(), kDiscoveryProbe.size(), 0, reinterpret_cast<sockaddr*>(&*to), sizeof *to);

  // The clock starts after the name lookup, so a slow lookup takes nothing from the time for
  // replies.
  const auto start = std::chrono::steady_clock::now();
  char buf[kReplyBuffer];
  // Checked only between reads, so the call can overrun by about one read timeout: with a wait of
  // 1000 ms, a read begun at 990 ms may last until about 1240 ms.
  while (std::chrono::steady_clock::now() - start < wait) {
    sockaddr_in from{};
    const ssize_t n = receive(s.fd(), buf, sizeof buf, from);
    if (n < 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text)) continue;
    std::string host(text);
    // The first usable reply from an address wins. One that did not parse added no peer, so a
    // later reply from the same address still counts.
    if (std::any_of(peers.begin(), peers.end(), [&](const LanPeer& p) { return p.host == host; })) continue;
    if (auto peer = peer_from_reply(std::string_view(buf, static_cast<std::size_t>(n)), std::move(host)))
      peers.push_back(std::move(*peer));
  }
  return peers;
}

}  // namespace pellor::lan
