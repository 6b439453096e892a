/*
 * Checks how a request path becomes an embedded page, how percent escapes are decoded, and how the
 * built-in configuration becomes an application context. The lookup tests pack a few short bodies
 * with Brotli, wrap them in a table and compare the path, content type and body that come back.
 * The remaining tests use the real embedded pages and built-in values, changing one value at a
 * time to see the build refused. A fixture owns the bytes its table entries point at, so it has to
 * outlive their use.
 */
#include "config/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "config/app_context.h"

namespace pellor {
namespace {

// A small table of our own, so the lookup rules are tested apart from
// whatever pages the build happens to embed.
struct Fixture {
  std::map<std::string, std::string> files;  // owns the keys the entries point at
  std::vector<std::string> packed;
  // The data pointers lead into the strings of packed, so a copied Fixture would still point at
  // the bytes of the one it was copied from.
  std::vector<AssetEntry> entries;
  explicit Fixture(std::map<std::string, std::string> f) : files(std::move(f)) {
    packed.reserve(files.size());
    for (auto& [path, body] : files) {
      std::string out(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
      // n goes in as the room available and comes out as the number of bytes written; the resize
      // below then cuts off the unused tail.
      std::size_t n = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                            reinterpret_cast<const uint8_t*>(body.data()), &n, reinterpret_cast<uint8_t*>(out.data()));
      out.resize(n);
      packed.push_back(out);
    }
    // Entries are made in a second pass, once packed has stopped growing, because moving a short
    // string can change its data address. Both passes walk the same sorted map, so packed[i]
    // belongs to the i-th path.
    std::size_t i = 0;
    for (auto& [path, body] : files) {
      entries.push_back({path, reinterpret_cast<const unsigned char*>(packed[i].data()), packed[i].size()});
      ++i;
    }
  }
  AssetTable table() const { return AssetTable(entries); }
};

TEST(ServeAsset, lookup_order_and_fallbacks) {
  Fixture f(std::map<std::string, std::string>{{"/index.html", "home"},
             {"/pos.html", "pos"},
             {"/reports/index.html", "reports"},
             {"/js/api.js", "api"},
             {"/images/a b.png", "pic"}});
  struct Case {
    const char* request;
    const char* served;
    const char* type;
  };
  // An empty path counts as "/", and a page is found without its ".html" or through its folder's
  // index. "/images/a%20b.png" matches only after decoding. "/%zz" keeps its broken escape,
  // matches no file and ends at the start page, as any unknown path does.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/pos", "/pos.html", "text/html"},
      {"/pos.html", "/pos.html", "text/html"},
      {"/reports", "/reports/index.html", "text/html"},
      {"/reports/", "/reports/index.html", "text/html"},
      {"/js/api.js", "/js/api.js", "text/javascript"},
      {"/images/a%20b.png", "/images/a b.png", "image/png"},
      {"/no/such/page", "/index.html", "text/html"},
      {"/%zz", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto got = serve_asset(f.table(), c.request);
    ASSERT_TRUE(got.has_value()) << c.request;
    EXPECT_EQ(got->path, c.served) << c.request;
    EXPECT_EQ(got->content_type, c.type) << c.request;
  }
  // The fixture stored Brotli bytes, so getting "pos" back shows that the body is unpacked on the
  // way out.
  EXPECT_EQ(serve_asset(f.table(), "/pos")->body, "pos");
}

TEST(ServeAsset, nothing_to_serve_without_an_index) {
  Fixture f(std::map<std::string, std::string>{{"/pos.html", "pos"}});
  // The fallback is itself a lookup of the start page. With no such entry the answer is empty,
  // while a direct match still works.
  EXPECT_FALSE(serve_asset(f.table(), "/missing").has_value());
  EXPECT_TRUE(serve_asset(f.table(), "/pos").has_value());
}

TEST(PercentDecode, decodes_pairs_and_keeps_broken_escapes) {
  EXPECT_EQ(percent_decode("/a%20b"), "/a b");
  // Hex digits count in either case: "%2F" and "%2f" both become a slash.
  EXPECT_EQ(percent_decode("%2Fx%2f"), "/x/");
  // From here on the escapes are incomplete or not hexadecimal: no digit, one digit, then "g".
  // Each stays in the text unchanged.
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%g1"), "%g1");
}

TEST(EmbeddedAssets, every_key_starts_with_a_slash_and_the_start_page_is_there) {
  AssetTable t = embedded_assets();
  // An empty table would let the loop below pass without checking anything.
  ASSERT_GT(t.size(), 0u);
  for (const auto& e : t.entries()) EXPECT_EQ(e.path.front(), '/') << e.path;
  auto index = serve_asset(t, "/");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->path, "/index.html");
  EXPECT_EQ(index->content_type, "text/html");
  // Readable markup in the body shows that it was unpacked, not handed over compressed.
  EXPECT_NE(index->body.find("<title>"), std::string::npos);
}

TEST(BuildAppContext, built_in_values) {
  auto ctx = build_app_context(built_in_config(), embedded_assets());
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_EQ(ctx->package.product_name, "Pellor PRO");
  EXPECT_EQ(ctx->package.version_text, "1.0.11");
  EXPECT_EQ(ctx->package.package_name, "pellor-pro");
  EXPECT_EQ(ctx->window.label, "main");
  EXPECT_EQ(ctx->window.start_page, "index.html");
  EXPECT_EQ(ctx->window.title, "Pellor PRO");
  EXPECT_EQ(ctx->window.width, 1440);
  EXPECT_EQ(ctx->window.height, 900);
  EXPECT_EQ(ctx->window.min_width, 1024);
  EXPECT_EQ(ctx->window.min_height, 700);
  EXPECT_EQ(ctx->default_window_icon.rgba.size(), 4096u);
  ASSERT_EQ(ctx->updater.endpoints.size(), 1u);
  EXPECT_TRUE(ctx->updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(ctx->updater.endpoints[0].ends_with("/downloads/latest.json"));
}

TEST(BuildAppContext, a_bad_version_or_icon_stops_the_build) {
  BuiltInConfig c = built_in_config();
  c.version_text = "1.0";
  auto r = build_app_context(c, embedded_assets());
  ASSERT_FALSE(r.ok());
  // The message has to quote the refused version, here "1.0", which lacks its third number.
  EXPECT_NE(r.error().find("1.0"), std::string::npos);

  // Starting again from the built-in values leaves the icon size as the only fault.
  c = built_in_config();
  c.icon_rgba_size = 100;
  EXPECT_FALSE(build_app_context(c, embedded_assets()).ok());
}

}  // namespace
}  // namespace pellor
