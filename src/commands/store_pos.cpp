/*
 * Mirrors each pharmacy's stock in pos_inventory_cache and answers the point of sale from it.
 * Listing and searching share one query template that ranks the batches of each medicine and
 * returns only the first, so a result has one row per medicine. Writing either replaces a
 * pharmacy's whole mirror, upserts one batch or takes sold quantities off. The two writes that
 * loop over a list run in a transaction, so they apply completely or not at all. Column and
 * parameter numbers are shared between the SQL constants and the helpers, which must change
 * together.
 */
#include "commands/store_pos.h"

#include "commands/store_rows.h"
#include "db/database.h"
#include "db/timestamp.h"

namespace pellor::commands {
namespace {

// Per medicine, the batch to sell first: in stock before out of stock, dated
// before undated, earliest expiry first.
constexpr std::string_view kPosQueryTemplate =
    "SELECT {COLS} FROM (\n"
    "  SELECT *, ROW_NUMBER() OVER (\n"
    "    PARTITION BY medicine_id\n"
    "    ORDER BY (quantity > 0) DESC, (expiry_date IS NULL) ASC, expiry_date ASC\n"
    "  ) AS rn\n"
    "  FROM pos_inventory_cache\n"
    "  WHERE pharmacy_id = ?1{FILTER}\n"
    ")\n"
    "WHERE rn = 1\n"
    "ORDER BY brand_name ASC\n"
    "LIMIT {LIMIT}";
// read_item reads these columns by position, 0 to 8, so the order here and the numbers there must
// agree.
constexpr std::string_view kPosColumns =
    "inventory_id, medicine_id, brand_name, generic_name, strength, dosage_form, quantity, expiry_date, price_retail";
// Starts with a space and AND because it is spliced directly behind "?1". It sits inside the inner
// query, so batches are filtered before they are ranked. A NULL generic_name makes its LIKE NULL,
// and the brand name alone then decides.
constexpr std::string_view kSearchFilter = " AND (brand_name LIKE ?2 OR generic_name LIKE ?2)";

constexpr const char* kDeletePharmacy = "DELETE FROM pos_inventory_cache WHERE pharmacy_id = ?1";
// A plain insert with no conflict clause: a list naming the same inventory_id twice breaks the
// uniqueness that the upsert below relies on, and the whole refresh fails.
constexpr const char* kInsertBatch =
    "INSERT INTO pos_inventory_cache\n"
    "  (pharmacy_id, inventory_id, medicine_id, brand_name, generic_name, strength, dosage_form, quantity, "
    "expiry_date, price_retail, cached_at)\n"
    "  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
// excluded is the row that would have been inserted. Every column outside the key is overwritten,
// so a field that is null in the new item clears the old value.
constexpr const char* kUpsertBatch =
    "INSERT INTO pos_inventory_cache\n"
    "  (pharmacy_id, inventory_id, medicine_id, brand_name, generic_name, strength, dosage_form, quantity, "
    "expiry_date, price_retail, cached_at)\n"
    "  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)\n"
    "  ON CONFLICT(pharmacy_id, inventory_id) DO UPDATE SET\n"
    "    medicine_id = excluded.medicine_id,\n"
    "    brand_name = excluded.brand_name,\n"
    "    generic_name = excluded.generic_name,\n"
    "    strength = excluded.strength,\n"
    "    dosage_form = excluded.dosage_form,\n"
    "    quantity = excluded.quantity,\n"
    "    expiry_date = excluded.expiry_date,\n"
    "    price_retail = excluded.price_retail,\n"
    "    cached_at = excluded.cached_at";
// Stock stops at zero: 3 in stock and 5 sold leaves 0, not -2. The quantity is ?1 and the pharmacy
// ?2 here, unlike in the other statements.
constexpr const char* kApplySale =
    "UPDATE pos_inventory_cache\n"
    "  SET quantity = MAX(0, quantity - ?1)\n"
    "  WHERE pharmacy_id = ?2 AND inventory_id = ?3";

// The search resumes behind the inserted text, so a replacement that contains the token is not
// expanded again. The token must not be empty, or the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Copies the current row, so step must have reported a row first. The first column that cannot be
// read ends the function with its error.
Result<PosInventoryItem> read_item(const db::Statement& st) {
  PosInventoryItem item;
  auto text = [&](int col, std::string& out) -> Status {
    auto v = store::column_text(st, col);
    if (!v) return std::move(v).take_error();
    out = std::move(*v);
    return ok_status();
  };
  auto opt_text = [&](int col, std::optional<std::string>& out) -> Status {
    auto v = store::column_optional_text(st, col);
    if (!v) return std::move(v).take_error();
    out = std::move(*v);
    return ok_status();
  };
  if (auto s = text(0, item.inventory_id); !s) return std::move(s).take_error();
  if (auto s = text(1, item.medicine_id); !s) return std::move(s).take_error();
  if (auto s = text(2, item.brand_name); !s) return std::move(s).take_error();
  if (auto s = opt_text(3, item.generic_name); !s) return std::move(s).take_error();
  if (auto s = opt_text(4, item.strength); !s) return std::move(s).take_error();
  if (auto s = opt_text(5, item.dosage_form); !s) return std::move(s).take_error();
  auto quantity = store::column_int64(st, 6);
  if (!quantity) return std::move(quantity).take_error();
  item.quantity = *quantity;
  if (auto s = opt_text(7, item.expiry_date); !s) return std::move(s).take_error();
  // A NULL price stays an empty optional and is not turned into 0.
  auto price = store::column_optional_real(st, 8);
  if (!price) return std::move(price).take_error();
  item.price_retail = *price;
  return item;
}

Result<std::vector<PosInventoryItem>> run_pos_query(const AppHandle& app, std::string_view pharmacy_id,
                                                    std::string_view filter, std::string_view limit,
                                                    const std::string* pattern) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  auto st = conn->prepare(pos_query_sql(filter, limit));
  if (!st) return std::move(st).take_error();
  if (auto s = st->bind(1, pharmacy_id); !s) return std::move(s).take_error();
  // pattern and filter belong together. Binding ?2 without the filter fails because the statement
  // has no such parameter; a filter without a pattern would compare with NULL and match nothing.
  if (pattern)
    if (auto s = st->bind(2, std::string_view(*pattern)); !s) return std::move(s).take_error();
  std::vector<PosInventoryItem> items;
  // Steps until no row is left. An error on a later row discards the items already collected, so
  // callers get a complete list or an error.
  for (;;) {
    auto row = st->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    auto item = read_item(*st);
    if (!item) return std::move(item).take_error();
    items.push_back(std::move(*item));
  }
  return items;
}

// ?1 the pharmacy, ?2..?10 the item's fields in record order, ?11 the time.
Status bind_batch(db::Statement& st, std::string_view pharmacy_id, const PosInventoryItem& item, std::string_view now) {
  // All eleven binds are attempted while the list is built; the loop then returns the first
  // failure in parameter order.
  for (auto s :
       {st.bind(1, pharmacy_id), st.bind(2, std::string_view(item.inventory_id)),
        st.bind(3, std::string_view(item.medicine_id)), st.bind(4, std::string_view(item.brand_name)),
        st.bind(5, item.generic_name), st.bind(6, item.strength), st.bind(7, item.dosage_form),
        st.bind(8, item.quantity), st.bind(9, item.expiry_date), st.bind(10, item.price_retail), st.bind(11, now)})
    if (!s) return s;
  return ok_status();
}

}  // namespace

// filter and limit become part of the SQL itself, so they have to be fixed text like the values
// passed in this file. For one medicine with batches A (none left, expires first), B (5 left,
// undated) and C (2 left, dated), the ranking is C, B, A and only C is returned.
std::string pos_query_sql(std::string_view filter, std::string_view limit) {
  std::string sql(kPosQueryTemplate);
  replace_all(sql, "{COLS}", kPosColumns);
  replace_all(sql, "{FILTER}", filter);
  replace_all(sql, "{LIMIT}", limit);
  return sql;
}

// "50%_a" becomes "%50a%". A query that is empty or only wildcards becomes "%%", which matches
// every row that has a brand or generic name.
std::string search_pattern(std::string_view query) {
  std::string q;
  for (char c : query)
    if (c != '%') q += c;
  std::erase(q, '_');
  return "%" + q + "%";
}

Result<std::vector<PosInventoryItem>> list_pos_inventory(const AppHandle& app, std::string_view pharmacy_id) {
  // The limit counts medicines, not batches, because it applies after the ranking has kept one row
  // for each.
  return run_pos_query(app, pharmacy_id, "", "1000", nullptr);
}

Result<std::vector<PosInventoryItem>> search_pos_inventory(const AppHandle& app, std::string_view pharmacy_id,
                                                           std::string_view query) {
  // The query's text reaches the engine only as the bound pattern ?2.
  const std::string pattern = search_pattern(query);
  return run_pos_query(app, pharmacy_id, kSearchFilter, "50", &pattern);
}

Status save_pos_inventory(const AppHandle& app, std::string_view pharmacy_id,
                          const std::vector<PosInventoryItem>& items) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  // Rolls back on every early return, so a failed refresh keeps the previous mirror.
  db::Transaction tx(*conn);
  if (auto s = tx.begin(); !s) return s;
  {
    // The old rows go first, since inserting over them would conflict on inventory_id. With an
    // empty list this delete is the only change.
    auto del = conn->prepare(kDeletePharmacy);
    if (!del) return std::move(del).take_error();
    if (auto s = del->bind(1, pharmacy_id); !s) return s;
    if (auto s = del->run(); !s) return s;
  }
  // Taken once, so all rows of one refresh carry the same cached_at.
  const std::string now = db::now_timestamp();
  {
    auto ins = conn->prepare(kInsertBatch);
    if (!ins) return std::move(ins).take_error();
    for (const auto& item : items) {
      // SQLite refuses new bindings on a statement that has run until it is reset. On the first
      // pass this has nothing to undo.
      if (auto s = ins->reset(); !s) return s;
      if (auto s = bind_batch(*ins, pharmacy_id, item, now); !s) return s;
      if (auto s = ins->run(); !s) return s;
    }
  }
  return tx.commit();
}

// A single statement is atomic by itself in SQLite, so no explicit transaction is opened.
Status upsert_local_pos_batch(const AppHandle& app, std::string_view pharmacy_id, const PosInventoryItem& item) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  const std::string now = db::now_timestamp();
  auto st = conn->prepare(kUpsertBatch);
  if (!st) return std::move(st).take_error();
  if (auto s = bind_batch(*st, pharmacy_id, item, now); !s) return s;
  return st->run();
}

// Lines are applied one by one, so two lines for the same batch both count: 10 in stock with lines
// of 4 and 3 leaves 3. The quantities are checked before the database is opened, and the error
// numbers lines from 1.
Status apply_local_sale_to_pos_inventory(const AppHandle& app, std::string_view pharmacy_id,
                                         const std::vector<PosSaleLine>& lines) {
  // A sale only takes stock off. With no negative line the subtraction
  // cannot leave the 64-bit range upwards either (where the engine would
  // turn the column into a real number that no list can read back).
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].quantity < 0)
      return error("sale line " + std::to_string(i + 1) + " for inventory_id " + lines[i].inventory_id +
                   " has a negative quantity (" + std::to_string(lines[i].quantity) + ")");
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  // If a later line fails, the lines before it are undone as well.
  db::Transaction tx(*conn);
  if (auto s = tx.begin(); !s) return s;
  {
    auto up = conn->prepare(kApplySale);
    if (!up) return std::move(up).take_error();
    for (const auto& line : lines) {
      if (auto s = up->reset(); !s) return s;
      for (auto s :
           {up->bind(1, line.quantity), up->bind(2, pharmacy_id), up->bind(3, std::string_view(line.inventory_id))})
        if (!s) return s;
      // A line whose inventory_id is not in the mirror updates no row and still succeeds, so
      // unknown batches are skipped silently.
      if (auto s = up->run(); !s) return s;
    }
  }
  return tx.commit();
}

}  // namespace pellor::commands
