// Many clients at once, and a host stopped under them: bounded, loopback only.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "lan/json_text.h"
#include "lan_support.h"

namespace pellor::lan::testing {
namespace {

// The idem is pasted in unescaped, so it must hold no quote or backslash. The rec names the client
// and its index, so two clients sending one key send different records.
std::string write_body(const std::string& idem, int client, int i) {
  return R"({"idem":")" + idem + R"(","origin":"pc-)" + std::to_string(client) + R"(","rec":{"client":)" +
         std::to_string(client) + R"(,"i":)" + std::to_string(i) + "}}";
}

TEST(LanHostLoad, ConcurrentClientsWithOverlappingKeysLeaveOneRowPerKey) {
  // Declared before the host so that it is destroyed after it: the host stops before its database
  // folder is removed.
  MemoryDir folder;
  TestHost host("Front desk", "ph-1", folder.path());
  // Neighbours share half their keys: client 0 writes 0 to 499, client 1 writes 250 to 749. Of
  // 4000 requests, keys 250 to 1999 are sent twice and the other 500 once, which leaves 2250 keys.
  constexpr int kClients = 8, kWrites = 500, kStride = 250;  // client c writes keys c*250 .. c*250+499
  std::mutex mu;
  std::map<std::string, std::set<std::int64_t>> seqs;
  std::map<std::string, int> first_writes;
  std::vector<std::string> failures;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      for (int i = 0; i < kWrites; ++i) {
        const std::string idem = "w-" + std::to_string(c * kStride + i);
        auto r = host.call("POST", "/lan/queue", write_body(idem, c, i));
        // Taken only after the call returns, so the requests really overlap and just the
        // bookkeeping is serialised.
        std::lock_guard lock(mu);
        if (!r) {
          failures.push_back(idem + ": " + r.error());
          continue;
        }
        auto v = parse_json(*r);
        // A set, so the same seq answered twice counts once; a size above 1 means that two answers
        // disagreed.
        seqs[idem].insert((*v)["seq"].get<std::int64_t>());
        if (!(*v)["duplicate"].get<bool>()) ++first_writes[idem];
      }
    });
  for (auto& t : clients) t.join();

  const int keys = (kClients - 1) * kStride + kWrites;
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();
  EXPECT_EQ(host.sql_text("SELECT COUNT(*) FROM lan_queue"), std::to_string(keys));
  EXPECT_EQ(host.sql_text("SELECT COUNT(DISTINCT idem) FROM lan_queue"), std::to_string(keys));
  EXPECT_EQ(static_cast<int>(first_writes.size()), keys);
  for (auto& [idem, n] : first_writes) EXPECT_EQ(n, 1) << idem << " was a first write more than once";
  for (auto& [idem, s] : seqs) EXPECT_EQ(s.size(), 1u) << idem << " answered with different seqs";
}

TEST(LanHostLoad, HostStoppedMidStreamLosesNoAcknowledgedWrite) {
  MemoryDir folder;
  TestHost host("Front desk", "ph-1", folder.path());
  constexpr int kClients = 8, kWrites = 500;
  std::mutex mu;
  std::vector<std::string> acknowledged;
  std::atomic<int> acks{0}, failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      for (int i = 0; i < kWrites; ++i) {
        // Client and index are both in the key, so no two writes share one and each acknowledged
        // key must have exactly one row.
        const std::string idem = "s-" + std::to_string(c) + "-" + std::to_string(i);
        auto r = host.call("POST", "/lan/queue", write_body(idem, c, i));
        if (!r) {
          // The count is shared by all clients: from the 41st failure in total, each client leaves
          // at its next failed call. A failed key is not retried.
          if (++failed > 40) return;  // the host is gone; a few more tries show nothing is taken
          continue;
        }
        ++acks;
        std::lock_guard lock(mu);
        acknowledged.push_back(idem);
      }
    });
  while (acks < 300) std::this_thread::sleep_for(5ms);
  // Comes after at least 300 of the 4000 writes were acknowledged, so clients are still sending.
  // The destructor of TestHost calls it once more.
  stop_host();
  for (auto& t : clients) t.join();

  EXPECT_GT(failed.load(), 0) << "the stop came after every write";
  ASSERT_FALSE(acknowledged.empty());
  auto conn = lan_db_open(host.config.db_path);
  ASSERT_TRUE(conn.ok());
  auto st = conn->prepare("SELECT COUNT(*) FROM lan_queue WHERE idem = ?1");
  ASSERT_TRUE(st.ok());
  std::vector<std::string> lost;
  for (const auto& idem : acknowledged) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset must
    // come first in each round.
    ASSERT_TRUE(st->reset().ok());
    ASSERT_TRUE(st->bind(1, std::string_view(idem)).ok());
    auto row = st->step();
    if (!row || !*row || st->int64(0) != 1) lost.push_back(idem);
  }
  EXPECT_TRUE(lost.empty()) << lost.size() << " acknowledged writes missing, first: " << lost.front();
}

}  // namespace
}  // namespace pellor::lan::testing
