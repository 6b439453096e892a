#pragma once
// The embedded web application: every file of PELLOR_PRO/, Brotli-compressed
// at build time, keyed by its path with a leading "/".
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pellor {

struct AssetEntry {
  std::string_view path;  // "/js/api.js"
  const unsigned char* data;
  std::size_t size;  // compressed size
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  std::size_t size() const { return entries_.size(); }
  std::span<const AssetEntry> entries() const { return entries_; }
  // Exact key lookup ("/index.html").
  const AssetEntry* find(std::string_view key) const;

 private:
  std::span<const AssetEntry> entries_;  // sorted by path
};

// The generated table of this build.
AssetTable embedded_assets();

struct ServedAsset {
  std::string path;  // the table key that answered
  std::string content_type;
  std::string body;  // decompressed bytes
};

std::string percent_decode(std::string_view s);
std::string content_type_for(std::string_view path);
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

// Answers a page request: percent-decode, then the path, the path + ".html",
// the path + "/index.html", and finally "index.html". Empty when even
// "index.html" is missing (the shell answers 500).
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace pellor
