// The five LAN commands as the bridge sees them: the host's start, stop and
// status run on the calling thread; discovery and the client call hand their
// network work to the runtime's blocking pool.
#include <exception>

#include "commands/command.h"
#include "db/database.h"
#include "lan/client.h"
#include "lan/discovery.h"
#include "lan/host.h"

namespace pellor::commands {
namespace {

using T = ArgType;
using namespace std::chrono_literals;

Json to_json(const lan::LanHostStatus& s) {
  Json j = Json::object();
  j["running"] = s.running;
  j["port"] = s.port;
  // An absent address is written as null, so the key is present in every answer.
  j["address"] = s.address ? Json(*s.address) : Json(nullptr);
  return j;
}

Json to_json(const lan::LanPeer& p) {
  Json j = Json::object();
  j["host"] = p.host;
  j["port"] = p.port;
  j["name"] = p.name;
  j["pharmacy_id"] = p.pharmacy_id;
  return j;
}

// Runs `work` on the blocking pool; whatever escapes it becomes the
// command's failure instead of ending the program.
template <typename Work>
void on_blocking_pool(const AppHandle& app, Completion done, Work work) {
  // The closure owns done and work because it can run after this function has returned, when
  // references to them would dangle.
  app.tasks.spawn_blocking([done = std::move(done), work = std::move(work)]() mutable {
    // Preset so that the catch-all branch, which cannot tell what was thrown, still leaves a
    // failure to deliver.
    CommandResult result = error("blocking task failed");
    try {
      result = work();
    } catch (const std::exception& e) {
      result = error(std::string("blocking task failed: ") + e.what());
    } catch (...) {
    }
    // Called after the try block, so an exception thrown by done itself is not turned into a
    // second answer.
    done(std::move(result));
  });
}

CommandResult host_start(const AppHandle& app, const Args& a) {
  auto path = db::db_path(app);
  if (!path) return std::move(path).take_error();
  lan::LanHostConfig config;
  config.db_path = *path;
  // The positions 0 to 3 follow the argument list given for lan_host_start below, so reordering
  // that list means changing these reads too.
  config.port = a.uint16(0);
  config.key = a.text(1);
  config.name = a.text(2);
  config.pharmacy_id = a.text(3);
  config.discovery_port = lan::kDiscoveryPort;
  if (auto s = lan::start_host(config); !s) return std::move(s).take_error();
  // The answer is read back from the host after the start, not copied from config.
  return to_json(lan::host_status());
}

}  // namespace

// The third member of an entry is a body that returns its result, the fourth one that answers
// through a Completion; each entry fills one and leaves the other empty.
std::vector<Command> lan_commands() {
  std::vector<Command> out;
  out.push_back({"lan_host_start",
                 {{"port", T::UInt16}, {"key", T::Text}, {"name", T::Text}, {"pharmacyId", T::Text}},
                 host_start,
                 {}});
  out.push_back({"lan_host_stop",
                 {},
                 [](const AppHandle&, const Args&) -> CommandResult {
                   lan::stop_host();
                   return Json(nullptr);
                 },
                 {}});
  out.push_back({"lan_host_status",
                 {},
                 [](const AppHandle&, const Args&) -> CommandResult { return to_json(lan::host_status()); },
                 {}});
  out.push_back({"lan_discover", {}, {}, [](const AppHandle& app, Args, Completion done) {
                   on_blocking_pool(app, std::move(done), []() -> CommandResult {
                     // Created as an array so that finding no peers answers [] and not null.
                     Json peers = Json::array();
                     for (const auto& p : lan::discover_peers(lan::kDiscoveryPort, 1600ms, std::nullopt))
                       peers.push_back(to_json(p));
                     return peers;
                   });
                 }});
  out.push_back(
      {"lan_call",
       {{"base", T::Text}, {"key", T::Text}, {"method", T::Text}, {"path", T::Text}, {"body", T::OptionalText}},
       {},
       [](const AppHandle& app, Args a, Completion done) {
         // The arguments are moved into the closure because the body returns before the call is
         // made.
         on_blocking_pool(app, std::move(done), [a = std::move(a)]() -> CommandResult {
           auto text = lan::lan_http_call(a.text(0), a.text(1), a.text(2), a.text(3), a.optional_text(4));
           if (!text) return std::move(text).take_error();
           // The reply stays one JSON string and is not parsed: {"a":1} reaches the caller as
           // text.
           return Json(std::move(*text));
         });
       }});
  return out;
}

}  // namespace pellor::commands
