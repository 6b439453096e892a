// The point-of-sale mirror's commands on two files in one run: one with the
// schema as it stands, one without the sell-first index (the schema before
// it). The statements are the same; only the plan differs. Figures only:
// medians, in ms, the two files measured in turn so that the machine's load
// falls on both alike.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands/store_pos.h"
#include "db/database.h"
#include "support/fakes.h"

namespace {

using namespace pellor;
using namespace pellor::commands;

// Odd run counts make the median a real middle sample.
constexpr int kQueryRuns = 31;
constexpr int kSaveRuns = 15;
// 20,000 batches over 5,000 medicines give each medicine four batches: medicine 12 has batches 12,
// 5012, 10012 and 15012.
constexpr int kBatches = 20000;
constexpr int kMedicines = 5000;
// Must match the index's name in the schema, or the DROP INDEX in main fails and ends the program.
constexpr const char* kIndex = "idx_pos_inventory_sell_first";

void die(const std::string& what) {
  std::fprintf(stderr, "bench_pos_index: %s\n", what.c_str());
  std::exit(1);
}

// Accepts any result type with ok() and error(), so one helper serves commands, connections and
// statements.
template <typename R>
void check(const R& r, const char* what) {
  if (!r.ok()) die(std::string(what) + ": " + r.error());
}

double ms_of(const std::function<void()>& run) {
  auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Takes its own copy because it sorts; the list must not be empty.
double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

// The two runs side by side, each taking turns first.
void pair(const char* what, int runs, const std::function<void()>& without, const std::function<void()>& with) {
  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    // Odd turns start with the file without the index and even turns with the other, so neither
    // gains steadily from running second.
    if (i % 2) {
      a.push_back(ms_of(without));
      b.push_back(ms_of(with));
    } else {
      b.push_back(ms_of(with));
      a.push_back(ms_of(without));
    }
  }
  const double ma = median(a), mb = median(b);
  // A ratio above 1 and a negative difference both mean the index helps: 4 ms without and 1 ms
  // with print 4.00x and -3.000.
  std::printf("%-44s %12.3f %12.3f %8.2fx %+10.3f\n", what, ma, mb, ma / mb, mb - ma);
}

// Nothing is random, so both files and every run get the same rows.
std::vector<PosInventoryItem> make_batches() {
  std::vector<PosInventoryItem> items;
  char brand[32], generic[32], expiry[16];
  for (int i = 0; i < kBatches; ++i) {
    int m = i % kMedicines;
    std::snprintf(brand, sizeof brand, "Brand %05d", m);
    std::snprintf(generic, sizeof generic, "generic-%05d", m);
    // Years run from 2026 to 2029 and months from 01 to 12: i = 17 gives 2027-06-01. As 4 divides
    // 5,000, a medicine's four batches share their year and differ in month alone.
    std::snprintf(expiry, sizeof expiry, "20%02d-%02d-01", 26 + i % 4, 1 + i % 12);
    PosInventoryItem it;
    it.inventory_id = "inv-" + std::to_string(i);
    it.medicine_id = "med-" + std::to_string(m);
    it.brand_name = brand;
    it.generic_name = std::string(generic);
    it.strength = "500mg";
    it.dosage_form = "tablet";
    // Every seventh batch is empty; the others hold 10 to 59.
    it.quantity = i % 7 == 0 ? 0 : 10 + i % 50;
    // As 5 divides 5,000 too, a medicine has an expiry on all of its batches or on none.
    if (i % 5 != 0) it.expiry_date = std::string(expiry);
    it.price_retail = 1500.0 + i % 300;
    items.push_back(std::move(it));
  }
  return items;
}

void exec(const AppHandle& app, const std::string& sql) {
  auto c = db::open_db(app);
  check(c, "open");
  check(c->exec(sql), sql.c_str());
}

// EXPLAIN QUERY PLAN describes the statement without running it, so its parameters can stay
// unbound. Column 3, counted from 0, holds the readable text of each step.
std::string plan(const AppHandle& app, const std::string& sql) {
  auto c = db::open_db(app);
  check(c, "open");
  auto st = c->prepare("EXPLAIN QUERY PLAN " + sql);
  check(st, "plan");
  std::string out;
  for (;;) {
    auto row = st->step();
    check(row, "plan step");
    if (!*row) break;
    out += "    " + st->text(3) + "\n";
  }
  return out;
}

}  // namespace

int main() {
  testing::TestApp with, without;
  check(db::init_db(with.handle), "init_db");
  check(db::init_db(without.handle), "init_db");
  // Both files get the full schema first and one then loses the index, which leaves that as the
  // single difference between them.
  exec(without.handle, std::string("DROP INDEX ") + kIndex);

  const auto items = make_batches();
  std::printf("mirror: %d batches of %d medicines; sqlite %s\n", kBatches, kMedicines, sqlite3_libversion());
  std::printf("medians of %d runs (queries) and %d runs (save), milliseconds\n\n", kQueryRuns, kSaveRuns);
  std::printf("%-44s %12s %12s %9s %10s\n", "", "without", "with index", "speed-up", "with-less");

  // Must come before the queries: these saves are what fills the two mirrors that they read.
  pair("save_pos_inventory (full replace)", kSaveRuns,
       [&] { check(save_pos_inventory(without.handle, "p1", items), "save without"); },
       [&] { check(save_pos_inventory(with.handle, "p1", items), "save with"); });

  // Makes one closure per file so that both sides run the same code. The 1,000 rows expected are
  // the list's limit; any other count ends the program, as a short answer would look fast.
  auto list = [](const AppHandle& app) {
    return [&app] {
      auto r = list_pos_inventory(app, "p1");
      check(r, "list_pos_inventory");
      if (r->size() != 1000) die("list answered " + std::to_string(r->size()));
    };
  };
  pair("list_pos_inventory", kQueryRuns, list(without.handle), list(with.handle));

  struct Case {
    const char* label;
    std::string query;
    // The exact number of rows expected. "brand 012" occurs in Brand 01200 to 01299, 400 batches
    // in all, so its 50 is the search's limit and not the number of matches.
    std::size_t rows;
  };
  for (const Case& c : {Case{"search_pos_inventory \"brand 012\"", "brand 012", 50},
                        Case{"search_pos_inventory \"\" (empty)", "", 50},
                        Case{"search_pos_inventory \"no such medicine\"", "no such medicine", 0}}) {
    auto search = [&c](const AppHandle& app) {
      return [&app, &c] {
        auto r = search_pos_inventory(app, "p1", c.query);
        check(r, "search_pos_inventory");
        if (r->size() != c.rows) die(std::string(c.label) + " answered " + std::to_string(r->size()));
      };
    };
    pair(c.label, kQueryRuns, search(without.handle), search(with.handle));
  }

  // Built by the same function that store_bench uses for its floors, with ?2 as the search
  // pattern.
  const std::string search_sql = pos_query_sql(" AND (brand_name LIKE ?2 OR generic_name LIKE ?2)", "50");
  std::printf("\nplan without the index:\n%s", plan(without.handle, search_sql).c_str());
  std::printf("plan with the index:\n%s", plan(with.handle, search_sql).c_str());
  return 0;
}
