/*
 * Gives each store test a fresh app whose database already has its schema, and lets it reach that
 * database without going through the commands. The SQL helpers open a new connection for each
 * call, so they see only what a command has committed. The free functions build batches, look
 * commands up by name and make up arguments for them, so that tests can also call commands without
 * the fixture.
 */
#pragma once
// A real SQLite file in a temporary data folder, created by init_db, plus
// direct SQL access for setting up rows and checking what a command left.
#include <gtest/gtest.h>

#include <string>

#include "commands/command.h"
#include "commands/records.h"
#include "db/database.h"
#include "support/fakes.h"

namespace pellor::store_tests {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db::init_db(app.handle).ok()); }

  db::Connection connection() {
    auto c = db::open_db(app.handle);
    EXPECT_TRUE(c.ok()) << c.error();
    return std::move(c).value();
  }
  void exec(const std::string& sql) {
    auto c = connection();
    auto s = c.exec(sql);
    ASSERT_TRUE(s.ok()) << s.error() << "\n" << sql;
  }
  // The query must give at least one row, and only the first column of the first row is read. A
  // lookup that matches nothing fails the test instead of counting as 0.
  std::int64_t count(const std::string& sql) {
    auto c = connection();
    auto st = c.prepare(sql);
    EXPECT_TRUE(st.ok()) << st.error();
    auto row = st->step();
    EXPECT_TRUE(row.ok() && *row);
    return st->int64(0);
  }
  std::string text_of(const std::string& sql) {
    auto c = connection();
    auto st = c.prepare(sql);
    EXPECT_TRUE(st.ok()) << st.error();
    auto row = st->step();
    EXPECT_TRUE(row.ok() && *row);
    return st->text(0);
  }
  std::filesystem::path data_dir() { return app.platform.app_data_dir().value(); }

  testing::TestApp app;
};

inline commands::PosInventoryItem batch(std::string inventory_id, std::string medicine_id, std::string brand,
                                        std::int64_t quantity, std::optional<std::string> expiry = std::nullopt,
                                        std::optional<std::string> generic = std::nullopt) {
  commands::PosInventoryItem item;
  item.inventory_id = std::move(inventory_id);
  item.medicine_id = std::move(medicine_id);
  item.brand_name = std::move(brand);
  item.quantity = quantity;
  item.expiry_date = std::move(expiry);
  item.generic_name = std::move(generic);
  return item;
}

// A registered store command by its name.
inline const commands::Command& store_command(std::string_view name) {
  // Static, so the returned reference stays valid for the rest of the run.
  static const std::vector<commands::Command> all = commands::store_commands();
  for (const auto& c : all)
    if (c.name == name) return c;
  ADD_FAILURE() << "no store command " << name;
  // There is no command to return a reference to, so a misspelt name ends the whole test process.
  std::abort();
}

// Placeholder arguments of the declared types, enough to reach the body.
inline std::vector<commands::ArgValue> placeholder_args(const commands::Command& c) {
  using T = commands::ArgType;
  std::vector<commands::ArgValue> v;
  // There is no default case, so compilers that warn about unhandled enum values will point here
  // when ArgType grows. A type without a case would leave the argument list too short.
  for (const auto& arg : c.args) switch (arg.type) {
      case T::Text:
        v.emplace_back(std::string("x"));
        break;
      case T::OptionalText:
        // monostate is how an optional argument is passed as absent.
        v.emplace_back(std::monostate{});
        break;
      case T::Int64:
        v.emplace_back(std::int64_t{1});
        break;
      case T::UInt16:
        v.emplace_back(std::uint16_t{1});
        break;
      case T::Bytes:
        v.emplace_back(std::vector<std::uint8_t>{1});
        break;
      case T::PosItem:
        v.emplace_back(batch("b", "m", "X", 1));
        break;
      case T::PosItems:
        v.emplace_back(std::vector<commands::PosInventoryItem>{});
        break;
      case T::PosSaleLines:
        v.emplace_back(std::vector<commands::PosSaleLine>{});
        break;
    }
  return v;
}

}  // namespace pellor::store_tests
