#pragma once
// The point-of-sale batch mirror (pos_inventory_cache): one row per sellable
// batch; the list and the search answer one batch per medicine, the one to
// sell first.
#include <string>
#include <string_view>
#include <vector>

#include "commands/records.h"
#include "core/app_handle.h"
#include "core/result.h"

namespace pellor::commands {

// At most 1000 medicines, by brand name.
Result<std::vector<PosInventoryItem>> list_pos_inventory(const AppHandle& app, std::string_view pharmacy_id);
// At most 50 medicines whose brand or generic name holds the query.
Result<std::vector<PosInventoryItem>> search_pos_inventory(const AppHandle& app, std::string_view pharmacy_id,
                                                           std::string_view query);
// Replaces the pharmacy's whole mirror in one transaction; on any failure the
// previous mirror stays.
Status save_pos_inventory(const AppHandle& app, std::string_view pharmacy_id,
                          const std::vector<PosInventoryItem>& items);
// The batch's row ends up exactly as given.
Status upsert_local_pos_batch(const AppHandle& app, std::string_view pharmacy_id, const PosInventoryItem& item);
// Takes the sold quantities off, never below 0, in one transaction; a line
// with a negative quantity refuses the whole call before anything changes.
Status apply_local_sale_to_pos_inventory(const AppHandle& app, std::string_view pharmacy_id,
                                         const std::vector<PosSaleLine>& lines);

// The one-row-per-medicine statement with its three replacements made.
std::string pos_query_sql(std::string_view filter, std::string_view limit);
// The search's LIKE pattern: the query without "%" and "_", between "%".
std::string search_pattern(std::string_view query);

}  // namespace pellor::commands
