// One call through the bridge: decode, run, answer; the bodies here are
// stand-ins so every path of the answer is seen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "commands/command.h"
#include "main/command_table.h"
#include "support/fakes.h"

namespace pellor::commands {
namespace {

// Hands hand-built Commands to run_command and checks what comes back through the two callbacks of
// a CommandReply. Most tests go through call(), which blocks for the first answer and returns it
// as an Outcome, with the text in ok or err according to the callback that fired. A Command's
// third member is a body that returns its result; the fourth is an asynchronous body that answers
// through a Completion. The bodies count their runs, throw, answer twice or change threads, and
// the tests check those side effects beside the answer.
struct Outcome {
  std::string ok, err;
  int answers = 0;
};

// Runs `c` and waits (up to 5 s) for its one answer.
Outcome call(const Command& c, std::string args, testing::TestApp& app) {
  // Both reply callbacks share ownership of the promise and the record, because an answer may
  // arrive on another thread after the wait below has given up and this frame is gone.
  auto p = std::make_shared<std::promise<Outcome>>();
  auto fut = p->get_future();
  auto seen = std::make_shared<Outcome>();
  CommandReply reply{[p, seen](std::string j) {
                       seen->ok = std::move(j);
                       // A promise can be fulfilled once and throws on a second set_value, so
                       // later answers only raise the count. The future holds a copy of the record
                       // as it stood at the first answer.
                       if (++seen->answers == 1) p->set_value(*seen);
                     },
                     [p, seen](std::string t) {
                       seen->err = std::move(t);
                       if (++seen->answers == 1) p->set_value(*seen);
                     }};
  run_command(c, app.handle, CommandCall{std::string(c.name), std::move(args)}, reply);
  if (fut.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return Outcome{"", "no answer", 0};
  return fut.get();
}

TEST(Dispatch, a_body_value_is_answered_as_json_with_record_keys_in_declared_order) {
  testing::TestApp app;
  Command c{"list_pos_inventory", {{"pharmacyId", ArgType::Text}}, [](const AppHandle&, const Args& a) {
              // Arguments are read by their position in the declared list, so text(0) is
              // pharmacyId. It is put in medicine_id so that "m9" in the output shows the decoded
              // argument reached the body.
              PosInventoryItem it{"b1", a.text(0), "X", std::nullopt, "5mg", std::nullopt, 3, std::nullopt, 1500.0};
              Json arr = Json::array();
              arr.push_back(serialize_pos_inventory_item(it));
              return CommandResult(arr);
            }};
  auto o = call(c, R"({"pharmacyId":"m9"})", app);
  // Sorted keys would put brand_name first, so this text also pins the use of an ordered JSON
  // type.
  EXPECT_EQ(o.ok, R"([{"inventory_id":"b1","medicine_id":"m9","brand_name":"X","generic_name":null,"strength":"5mg",)"
                  R"("dosage_form":null,"quantity":3,"expiry_date":null,"price_retail":1500.0}])");
  EXPECT_EQ(o.err, "");
}

TEST(Dispatch, a_body_without_a_value_answers_null_and_its_error_text_is_passed_unchanged) {
  testing::TestApp app;
  // A default-constructed Json is null, and it is answered as the four-letter text "null", not as
  // an empty string.
  Command none{"cache_clear", {}, [](const AppHandle&, const Args&) { return CommandResult(Json()); }};
  EXPECT_EQ(call(none, "{}", app).ok, "null");
  Command fails{"cache_clear", {}, [](const AppHandle&, const Args&) {
                  return CommandResult(error("could not open local database: disk I/O error"));
                }};
  auto o = call(fails, "{}", app);
  EXPECT_EQ(o.err, "could not open local database: disk I/O error");
  EXPECT_EQ(o.answers, 1);
}

TEST(Dispatch, bad_arguments_are_refused_and_the_body_never_runs) {
  testing::TestApp app;
  int runs = 0;
  Command c{"save_receipt",
            {{"id", ArgType::Text},
             {"pharmacyId", ArgType::Text},
             {"saleId", ArgType::OptionalText},
             {"payloadJson", ArgType::Text}},
            [&](const AppHandle&, const Args&) {
              ++runs;
              return CommandResult(Json());
            }};
  // OptionalText lets an argument be left out but does not loosen its type. The other three values
  // are valid, so the refusal can only come from saleId.
  auto o = call(c, R"({"id":"r1","pharmacyId":"p","saleId":5,"payloadJson":"{}"})", app);
  EXPECT_EQ(o.err, "invalid args `saleId` for command `save_receipt`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(runs, 0);
}

TEST(Dispatch, commands_without_arguments_run_with_any_argument_text) {
  testing::TestApp app;
  int runs = 0;
  Command c{"lan_host_status", {}, [&](const AppHandle&, const Args&) {
              ++runs;
              return CommandResult(Json());
            }};
  // The empty string is not JSON, so with no declared arguments the text must not have to parse.
  // Four texts give four runs.
  for (const char* args : {"{}", "null", "", R"({"unexpected":[1,2]})"}) EXPECT_EQ(call(c, args, app).ok, "null");
  EXPECT_EQ(runs, 4);
}

TEST(Dispatch, a_throwing_body_is_answered_with_its_text_and_does_not_unwind) {
  testing::TestApp app;
  // The return type is spelled out because a lambda that only throws would otherwise be deduced to
  // return void.
  Command c{"cache_clear", {}, [](const AppHandle&, const Args&) -> CommandResult {
              throw std::runtime_error("database is locked");
            }};
  EXPECT_EQ(call(c, "{}", app).err, "database is locked");
}

TEST(Dispatch, an_async_body_runs_off_the_calling_thread_and_answers_once) {
  testing::TestApp app;
  auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  Command c{"lan_call",
            {{"base", ArgType::Text},
             {"key", ArgType::Text},
             {"method", ArgType::Text},
             {"path", ArgType::Text},
             {"body", ArgType::OptionalText}},
            {},
            [&](const AppHandle& h, Args a, Completion done) {
              ran_on = std::this_thread::get_id();
              // The answer comes from a second task, after the body itself has returned, so the
              // arguments are moved into it and the Completion is copied. With path "/p" and body
              // left out, the text becomes "/p|none".
              h.tasks.spawn_blocking(
                  [a = std::move(a), done] { done(Json(a.text(3) + "|" + a.optional_text(4).value_or("none"))); });
            }};
  auto o = call(c, R"({"base":"http://h:1","key":"k","method":"GET","path":"/p"})", app);
  EXPECT_EQ(o.ok, R"("/p|none")");
  EXPECT_NE(ran_on, caller);
}

TEST(Dispatch, a_second_answer_from_a_body_never_reaches_the_page) {
  testing::TestApp app;
  // Both callbacks raise one counter, so a late error counts as much as a late value. call() would
  // not do here, since its result is fixed at the first answer.
  std::atomic<int> answers = 0;
  std::promise<void> finished;
  Command twice{"lan_discover", {}, {}, [&](const AppHandle&, Args, Completion done) {
                  done(Json::array());
                  done(CommandResult(error("late")));
                  // Signalled after both done calls, so the count is read once the second answer
                  // has been attempted.
                  finished.set_value();
                }};
  CommandReply reply{[&](std::string) { ++answers; }, [&](std::string) { ++answers; }};
  run_command(twice, app.handle, CommandCall{"lan_discover", "{}"}, reply);
  ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(answers, 1);
}

TEST(Dispatch, an_async_command_with_bad_arguments_is_refused_before_its_body_starts) {
  testing::TestApp app;
  bool started = false;
  Command c{"lan_call", {{"base", ArgType::Text}}, {}, [&](const AppHandle&, Args, Completion done) {
              started = true;
              done(Json());
            }};
  auto o = call(c, R"({"base":null})", app);
  EXPECT_EQ(o.err, "invalid args `base` for command `lan_call`: invalid type: null, expected a string");
  EXPECT_FALSE(started);
}

TEST(Dispatch, answers_stay_valid_json_whatever_bytes_a_body_returns) {
  testing::TestApp app;
  Command c{"image_get", {}, [](const AppHandle&, const Args&) {
              // The literal is split so that b is not read as another digit of the hex escape. The
              // byte 0xff can never occur in UTF-8.
              return CommandResult(
                  Json("a\xff"
                       "b"));
            }};
  auto o = call(c, "{}", app);
  // How the bad byte is replaced is left open; the answer just has to parse. An error answer would
  // leave ok empty, which accept also rejects.
  EXPECT_TRUE(nlohmann::json::accept(o.ok)) << o.ok;
}

}  // namespace
}  // namespace pellor::commands
