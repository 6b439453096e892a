/*
 * Answers page requests from a table of brotli-compressed files. A request path is decoded and
 * normalised, looked up under several names, and the entry found is decompressed into a fresh
 * string on each request. The content type follows the entry served, not the path asked for.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace pellor {

// Binary search, so entries_ must be sorted by path in byte order. lower_bound gives the first
// path not below the key, which may be a different one, hence the equality test.
const AssetEntry* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.path < k; });
  if (it == entries_.end() || it->path != key) return nullptr;
  return &*it;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it stays as it is. Decoding happens once: "%2541" becomes
    // "%41", not "A".
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string content_type_for(std::string_view path) {
  static const std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".webmanifest", "application/manifest+json"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
  }};
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // The dot must come after the last slash, so "/v1.2/readme" has no extension. Case is ignored:
  // ".PNG" matches ".png".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(path.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [e, t] : kTypes)
      if (e == ext) return std::string(t);
  }
  return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  std::array<uint8_t, 65536> buf;
  const uint8_t* next_in = data;
  std::size_t avail_in = size;
  BrotliDecoderResult r;
  do {
    // Each pass refills the same 64 KiB buffer and appends just the part written.
    uint8_t* next_out = buf.data();
    std::size_t avail_out = buf.size();
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  // The whole input was given at the start, so a decoder asking for more means truncated data,
  // which fails like corrupt data.
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string path = percent_decode(request_path);
  if (path.empty() || path == "/") path = "/index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');
  // "/reports/" names the same folder as "/reports".
  while (path.size() > 1 && path.back() == '/') path.pop_back();

  // The first match wins: "/reports" is tried as itself, "/reports.html" and
  // "/reports/index.html". An unknown path gets the start page, so nullopt means that page is
  // absent too, or that decompression failed.
  const AssetEntry* hit = table.find(path);
  if (!hit) hit = table.find(path + ".html");
  if (!hit) hit = table.find(path + "/index.html");
  if (!hit) hit = table.find("/index.html");
  if (!hit) return std::nullopt;

  auto body = brotli_decompress(hit->data, hit->size);
  if (!body) return std::nullopt;
  return ServedAsset{std::string(hit->path), content_type_for(hit->path), std::move(*body)};
}

}  // namespace pellor
