// Discovery on loopback: a real responder of a running host, and scripted
// responders for the replies a host could send.
#include "lan/discovery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lan_support.h"

namespace pellor::lan::testing {
namespace {

// These tests work discovery from both ends over real UDP sockets: ask() plays a desktop probing a
// host started by TestHost, and ScriptedResponders plays the hosts that discover_peers() hears.
// Both helpers take their sockets from udp_on, whose reads give up after 100 ms so that the loops
// around them can look at a deadline or a stop flag again. When a bind fails the socket is reset,
// which the stopped-host test reads as the port still being held. Peer lists are compared as one
// string from describe(), so order, number and fields are judged together.
Socket udp_on(const char* ip, std::uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_DGRAM, 0));
  auto a = loopback(port, ip);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) s.reset();
  timeval tv{0, 100 * 1000};
  ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return s;
}

// Sends `datagram` to the host's responder, again every 300 ms, and answers
// the first reply that came back within `wait`, or nothing. (The responder
// thread may be slow to bind on a busy machine.)
std::optional<std::string> ask(std::uint16_t port, std::string_view datagram, std::chrono::milliseconds wait) {
  Socket s = udp_on("127.0.0.1", 0);
  auto to = loopback(port);
  const auto until = Clock::now() + wait;
  char buf[1024];
  while (Clock::now() < until) {
    ::sendto(s.fd(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Three reads of up to 100 ms each make up the 300 ms between sends. The deadline is looked at
    // only after all three, so a call may outlast `wait` by about one round.
    for (int i = 0; i < 3; ++i) {
      ssize_t n = ::recv(s.fd(), buf, sizeof buf, 0);
      // A timed-out read gives -1 and goes on; an empty datagram gives 0 and counts as a reply.
      if (n >= 0) return std::string(buf, static_cast<std::size_t>(n));
    }
  }
  return std::nullopt;
}

// A stand-in for hosts on the network: on each probe it sends each scripted
// reply from a socket bound to the reply's own loopback address.
class ScriptedResponders {
 public:
  struct Reply {
    const char* from;
    std::string datagram;
  };
  explicit ScriptedResponders(std::vector<Reply> replies) : replies_(std::move(replies)) {
    listen_ = udp_on("127.0.0.1", 0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(listen_.fd(), reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    // senders_[i] belongs to replies_[i]. Two replies from one address get two sockets with
    // different ports, so they count as one host only if peers are told apart by address.
    for (auto& r : replies_) senders_.push_back(udp_on(r.from, 0));
    // Started last, because run() uses the sockets and replies without a lock; nothing changes
    // them from here on.
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedResponders() {
    // The flag goes up before the join, and run() sees it after at most one 100 ms read. The
    // sockets are members, so they stay open until the thread has ended.
    done_ = true;
    thread_.join();
  }
  std::uint16_t port = 0;

 private:
  void run() {
    char buf[64];
    while (!done_) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(listen_.fd(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      // Only the length is compared, which also skips the -1 of a time-out. The buffer is longer
      // than the probe, so a longer datagram is not cut down to a matching length.
      if (n != static_cast<ssize_t>(kDiscoveryProbe.size())) continue;
      for (std::size_t i = 0; i < replies_.size(); ++i)
        ::sendto(senders_[i].fd(), replies_[i].datagram.data(), replies_[i].datagram.size(), 0,
                 reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  std::vector<Reply> replies_;
  Socket listen_;
  std::vector<Socket> senders_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

std::string describe(const std::vector<LanPeer>& peers) {
  std::string out;
  for (auto& p : peers) out += p.host + " " + std::to_string(p.port) + " [" + p.name + "] [" + p.pharmacy_id + "];";
  return out;
}

TEST(LanDiscovery, RunningHostAnswersTheProbeWithItsSortedCompactReply) {
  TestHost host("Back office", "ph-3");
  auto reply = ask(host.config.discovery_port, kDiscoveryProbe, 5000ms);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, R"({"name":"Back office","pharmacy_id":"ph-3","port":)" + std::to_string(host.config.port) + "}");

  auto peers = discover_peers(host.config.discovery_port, 600ms, "127.0.0.1");
  EXPECT_EQ(describe(peers), "127.0.0.1 " + std::to_string(host.config.port) + " [Back office] [ph-3];");
}

TEST(LanDiscovery, OnlyTheExactFifteenByteProbeIsAnswered) {
  TestHost host;
  ASSERT_TRUE(ask(host.config.discovery_port, kDiscoveryProbe, 5000ms));  // the responder is up
  // The first has the probe's own length and differs in one letter's case, so a check of the
  // length alone would let it through.
  const std::string near_misses[] = {"PELLOR-DISCOVEr",
                                     "PELLOR-DISCOVER\n",
                                     "PELLOR-DISCOVE",
                                     "XPELLOR-DISCOVER",
                                     std::string("PELLOR-DISCOVER") + std::string(100, 'x'),
                                     ""};
  for (const auto& d : near_misses) EXPECT_FALSE(ask(host.config.discovery_port, d, 300ms)) << d.size();
  EXPECT_TRUE(ask(host.config.discovery_port, kDiscoveryProbe, 5000ms));  // still alive
}

TEST(LanDiscovery, StoppedHostNoLongerAnswersAndFreesThePort) {
  TestHost host;
  ASSERT_TRUE(ask(host.config.discovery_port, kDiscoveryProbe, 5000ms));
  stop_host();
  // Gone once its port can be taken: within its 400 ms poll, or a little
  // later on a busy machine.
  bool freed = false;
  // udp_on sets no address reuse, so this bind fails while the responder still holds the port.
  // Each trial socket closes at once and does not block the next try.
  for (const auto until = Clock::now() + 3s; !freed && Clock::now() < until; std::this_thread::sleep_for(20ms))
    freed = udp_on("0.0.0.0", host.config.discovery_port).valid();
  EXPECT_TRUE(freed);
}

// Unusable ports (-1, text, a fraction) become 8765, yet 70000 is kept although it exceeds 16
// bits. "hello" does not use up its host's place in the list, so the later reply still counts. The
// overlong reply has 9 + 600 + 2 = 611 bytes and its host is left out altogether.
TEST(LanDiscovery, PeersAreListedOncePerHostInArrivalOrderWithDefaults) {
  struct Case {
    const char* what;
    std::vector<ScriptedResponders::Reply> replies;
    std::string peers;
  } cases[] = {
      {"full reply",
       {{"127.0.0.1", R"({"name":"Till","pharmacy_id":"ph-1","port":9000})"}},
       "127.0.0.1 9000 [Till] [ph-1];"},
      {"no port", {{"127.0.0.1", R"({"name":"Till"})"}}, "127.0.0.1 8765 [Till] [];"},
      {"port -1", {{"127.0.0.1", R"({"port":-1})"}}, "127.0.0.1 8765 [] [];"},
      {"port as text or fraction",
       {{"127.0.0.1", R"({"port":"9000"})"}, {"127.0.0.2", R"({"port":9000.5})"}},
       "127.0.0.1 8765 [] [];127.0.0.2 8765 [] [];"},
      {"numeric name", {{"127.0.0.1", R"({"name":5,"pharmacy_id":null,"port":70000})"}}, "127.0.0.1 70000 [] [];"},
      {"JSON but no object", {{"127.0.0.1", "[1,2]"}}, "127.0.0.1 8765 [] [];"},
      {"not JSON, then a reply", {{"127.0.0.1", "hello"}, {"127.0.0.1", R"({"name":"B"})"}}, "127.0.0.1 8765 [B] [];"},
      {"a host answering twice",
       {{"127.0.0.1", R"({"name":"first"})"}, {"127.0.0.1", R"({"name":"second"})"}},
       "127.0.0.1 8765 [first] [];"},
      {"two hosts",
       {{"127.0.0.2", R"({"name":"two"})"}, {"127.0.0.1", R"({"name":"one"})"}},
       "127.0.0.2 8765 [two] [];127.0.0.1 8765 [one] [];"},
      {"reply over 512 bytes",
       {{"127.0.0.2", R"({"name":")" + std::string(600, 'n') + "\"}"}, {"127.0.0.1", R"({"name":"short"})"}},
       "127.0.0.1 8765 [short] [];"},
  };
  for (auto& c : cases) {
    ScriptedResponders hosts(c.replies);
    EXPECT_EQ(describe(discover_peers(hosts.port, 800ms, "127.0.0.1")), c.peers) << c.what;
  }
}

TEST(LanDiscovery, WithNoResponderTheProbeAnswersNothingAfterItsWait) {
  const std::uint16_t silent = free_udp_port();
  const auto started = Clock::now();
  auto peers = discover_peers(silent, 1600ms, "127.0.0.1");
  const auto took = Clock::now() - started;
  EXPECT_TRUE(peers.empty());
  // The wait is used in full even when nobody answers.
  EXPECT_GE(took, 1600ms);
  EXPECT_LT(took, 3000ms);  // at most one read time-out past the wait, with room for a busy machine
}

}  // namespace
}  // namespace pellor::lan::testing
