// The declared commands against the published table: names, argument keys,
// types, order and mode. Commands whose bodies have not landed are simply
// absent, and an absent name is not found.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "commands/command.h"
#include "main/command_table.h"
#include "support/fakes.h"

namespace pellor::commands {
namespace {

using T = ArgType;

// One row of expectations: the arguments in their declared order and the mode. Rows that give only
// arguments stay synchronous through the default; lan_discover and lan_call alone set the flag.
struct Expected {
  std::vector<std::pair<std::string_view, ArgType>> args;
  bool async = false;
};

// The map is built on the first call and shared by later ones. The exact-match test depends on
// that: it compares an iterator from one call with end() from another, which is valid only because
// both come from the same object.
const std::map<std::string_view, Expected>& published() {
  static const std::map<std::string_view, Expected> t = {
      {"cache_put", {{{"key", T::Text}, {"body", T::Text}}}},
      {"cache_get", {{{"key", T::Text}}}},
      {"cache_get_like", {{{"prefix", T::Text}}}},
      {"cache_last_synced", {{{"prefix", T::Text}}}},
      {"cache_prune", {{{"days", T::Int64}}}},
      {"cache_clear", {{}}},
      {"image_put", {{{"url", T::Text}, {"dataUrl", T::Text}}}},
      {"image_get", {{{"url", T::Text}}}},
      {"image_has", {{{"url", T::Text}}}},
      {"auth_save",
       {{{"identifier", T::Text},
         {"salt", T::Text},
         {"hash", T::Text},
         {"iterations", T::Int64},
         {"authJson", T::Text}}}},
      {"auth_get", {{{"identifier", T::Text}}}},
      {"save_pos_inventory", {{{"pharmacyId", T::Text}, {"items", T::PosItems}}}},
      {"list_pos_inventory", {{{"pharmacyId", T::Text}}}},
      {"search_pos_inventory", {{{"pharmacyId", T::Text}, {"query", T::Text}}}},
      {"upsert_local_pos_batch", {{{"pharmacyId", T::Text}, {"item", T::PosItem}}}},
      {"apply_local_sale_to_pos_inventory", {{{"pharmacyId", T::Text}, {"items", T::PosSaleLines}}}},
      {"save_receipt",
       {{{"id", T::Text}, {"pharmacyId", T::Text}, {"saleId", T::OptionalText}, {"payloadJson", T::Text}}}},
      {"get_receipt", {{{"id", T::Text}}}},
      {"list_receipts", {{{"pharmacyId", T::Text}, {"limit", T::Int64}}}},
      {"save_dashboard_snapshot",
       {{{"pharmacyId", T::Text},
         {"kpisJson", T::OptionalText},
         {"topProductsJson", T::OptionalText},
         {"ordersByStatusJson", T::OptionalText},
         {"satisfactionJson", T::OptionalText}}}},
      {"get_dashboard_snapshot", {{{"pharmacyId", T::Text}}}},
      {"save_profile_photo", {{{"userId", T::Text}, {"bytes", T::Bytes}}}},
      {"get_profile_photo", {{{"userId", T::Text}}}},
      {"lan_host_start", {{{"port", T::UInt16}, {"key", T::Text}, {"name", T::Text}, {"pharmacyId", T::Text}}}},
      {"lan_host_stop", {{}}},
      {"lan_host_status", {{}}},
      {"lan_discover", {{}, true}},
      {"lan_call",
       {{{"base", T::Text}, {"key", T::Text}, {"method", T::Text}, {"path", T::Text}, {"body", T::OptionalText}},
        true}},
  };
  return t;
}

// The size is taken after the map has merged equal keys, so a name written twice in the
// initializer would bring the count below 28 and fail here.
TEST(CommandTable, the_published_table_has_28_commands) { EXPECT_EQ(published().size(), 28u); }

TEST(CommandTable, every_declared_command_matches_the_published_table_exactly) {
  std::set<std::string_view> seen;
  for (auto list : {store_commands(), lan_commands()}) {
    for (const Command& c : list) {
      SCOPED_TRACE(std::string(c.name));
      // insert() gives false in second when the name is already present. Since seen spans both
      // lists, this catches a repeat within one list as well as a name declared in both.
      EXPECT_TRUE(seen.insert(c.name).second) << "declared twice";
      auto it = published().find(c.name);
      // This has to stop the test, because the next line dereferences the iterator and end() has
      // no row behind it.
      ASSERT_NE(it, published().end()) << "not a command of the table";
      const Expected& e = it->second;
      // Both sequences are indexed by the same i below, so a difference in length must end the
      // test before the loop.
      ASSERT_EQ(c.args.size(), e.args.size());
      for (std::size_t i = 0; i < e.args.size(); ++i) {
        EXPECT_EQ(c.args[i].key, e.args[i].first) << "argument " << i;
        EXPECT_EQ(c.args[i].type, e.args[i].second) << "argument " << i;
      }
      // Each side tells whether that body is set. They differ when one is set and the other is
      // not; having both or neither makes them equal and fails.
      EXPECT_NE(static_cast<bool>(c.sync), static_cast<bool>(c.async)) << "exactly one body";
      EXPECT_EQ(static_cast<bool>(c.async), e.async) << "mode";
    }
  }
  // The bridge's table is exactly the declared commands.
  auto names = command_names();
  // Sets are compared, so the order in which command_names() lists the names is free.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()), seen);
}

TEST(CommandTable, names_match_exactly_and_case_sensitively) {
  testing::TestApp app;
  for (const char* name : {"Cache_get", "CACHE_GET", "cache_get ", "cache-get", "", "no_such_command"}) {
    // Both callbacks set the same flag, so an unknown name must give false without resolving or
    // rejecting. The caller then still holds the decision on how to answer.
    bool touched = false;
    CommandReply reply{[&](std::string) { touched = true; }, [&](std::string) { touched = true; }};
    EXPECT_FALSE(invoke_handler(app.handle, CommandCall{name, "{}"}, reply)) << name;
    EXPECT_FALSE(touched) << name;
  }
  EXPECT_EQ(command_not_found_text("Cache_get"), "Command Cache_get not found");
}

// Decoding runs before any body: every declared command with arguments
// refuses an empty argument object naming its first key, and nothing runs.
TEST(CommandTable, each_declared_command_refuses_a_missing_first_key_before_its_body) {
  testing::TestApp app;
  for (std::string_view name : command_names()) {
    const Command* c = find_command(name);
    ASSERT_NE(c, nullptr);
    // For a command without arguments an empty object is complete, so its body would really run;
    // such commands are left out.
    if (c->args.empty()) continue;
    SCOPED_TRACE(std::string(name));
    std::string got;
    bool resolved = false;
    CommandReply reply{[&](std::string) { resolved = true; }, [&](std::string t) { got = std::move(t); }};
    // True means only that the name was found. The refusal arrives through the second callback,
    // and it must arrive before the call returns, for asynchronous commands too, since got is read
    // straight afterwards.
    ASSERT_TRUE(invoke_handler(app.handle, CommandCall{std::string(name), "{}"}, reply));
    EXPECT_FALSE(resolved);
    // No published row begins with an optional argument, so the first key is the one reported. For
    // cache_put the text is "invalid args `key` for command `cache_put`: command cache_put missing
    // required key key".
    std::string key(c->args.front().key);
    EXPECT_EQ(got, "invalid args `" + key + "` for command `" + std::string(name) + "`: command " + std::string(name) +
                       " missing required key " + key);
  }
}

}  // namespace
}  // namespace pellor::commands
