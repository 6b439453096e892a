// Decoding save_pos_inventory's arguments with 5,000 batches, per batch,
// next to nlohmann's plain parse of the same text into a document (the
// floor the decoder is measured against). Figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/args.h"

using namespace pellor::commands;

namespace {

// Leaves out optional fields on a fixed cycle so the decoder meets both present and absent values:
// the generic name when i divides by 3, the expiry by 4, the price by 5. Item 0 lacks all three,
// and so does item 60.
std::string batch_text(int n) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (int i = 0; i < n; ++i) {
    // The month is 1 + i % 9, a single digit, so the literal zero before it gives two digits: i =
    // 13 gives 2027-05-15.
    PosInventoryItem it{"inv-" + std::to_string(i) + "-3f2a9c",
                        "med-" + std::to_string(i % 900),
                        "Brand " + std::to_string(i),
                        i % 3 ? std::optional<std::string>("Generic name " + std::to_string(i)) : std::nullopt,
                        "500mg",
                        "tablet",
                        i % 250,
                        i % 4 ? std::optional<std::string>("2027-0" + std::to_string(1 + i % 9) + "-15") : std::nullopt,
                        i % 5 ? std::optional<double>(1500 + (i % 97) * 12.5) : std::nullopt};
    items.push_back(serialize_pos_inventory_item(it));
  }
  nlohmann::ordered_json args;
  args["pharmacyId"] = "pharmacy-0001";
  args["items"] = std::move(items);
  return args.dump();
}

// Takes the middle sample after sorting, so one slow run does not move the figure. With 15 runs
// that is index 7. Runs must be at least 1, as an empty list has no middle.
template <typename F>
double median_ms(int runs, F&& f) {
  std::vector<double> t;
  for (int r = 0; r < runs; ++r) {
    auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main() {
  constexpr int kItems = 5000, kRuns = 15;
  const std::string text = batch_text(kItems);
  // The order matters: items(1) below reads the second argument by its place in this list.
  const std::vector<ArgSpec> specs = {{"pharmacyId", ArgType::Text}, {"items", ArgType::PosItems}};

  std::size_t sink = 0;
  double decode = median_ms(kRuns, [&] {
    auto r = decode_args("save_pos_inventory", specs, text);
    // A failed decode stops the program, so its time cannot pass for a fast one.
    if (!r.ok()) std::abort();
    sink += r->items(1).size();
  });
  double parse = median_ms(kRuns, [&] { sink += nlohmann::json::parse(text).size(); });
  double parse_ordered = median_ms(kRuns, [&] { sink += nlohmann::ordered_json::parse(text).size(); });

  std::printf("save_pos_inventory arguments: %d items, %zu bytes, median of %d runs\n", kItems, text.size(), kRuns);
  std::printf("  decode_args                   %8.3f ms  %6.3f us/item\n", decode, decode * 1000 / kItems);
  std::printf("  nlohmann json::parse          %8.3f ms  %6.3f us/item\n", parse, parse * 1000 / kItems);
  std::printf("  nlohmann ordered_json::parse  %8.3f ms  %6.3f us/item\n", parse_ordered,
              parse_ordered * 1000 / kItems);
  std::printf("  decode / plain parse          %8.2fx\n", decode / parse);
  // Using the sum here keeps the measured results from being unused; the exit code is 0 when it is
  // not zero.
  return sink == 0;
}
