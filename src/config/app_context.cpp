/*
 * Turns the compiled-in settings into the application context in two steps: the raw values are
 * collected first, then checked and assembled, so a caller can alter one in between. A version
 * that doesn't parse or an icon of the wrong size gives an error and no context.
 */
#include "config/app_context.h"

#include "build_settings.h"

extern "C" const unsigned char pellor_default_icon_rgba[];
extern "C" const unsigned long pellor_default_icon_rgba_size;

namespace pellor {

BuiltInConfig built_in_config() {
  BuiltInConfig c;
  c.product_name = PELLOR_PRODUCT_NAME;
  c.version_text = PELLOR_VERSION;
  c.package_name = PELLOR_PACKAGE_NAME;
  c.description = PELLOR_DESCRIPTION;
  c.identifier = PELLOR_IDENTIFIER;
  c.page_host = PELLOR_PAGE_HOST;
  c.api_base = PELLOR_API_BASE;
  c.updater_endpoints = {PELLOR_UPDATER_ENDPOINT};
  c.updater_pubkey = PELLOR_UPDATER_PUBKEY;
  // Points at the linked-in array without copying; build_app_context makes the copy.
  c.icon_rgba = pellor_default_icon_rgba;
  c.icon_rgba_size = pellor_default_icon_rgba_size;
  return c;
}

Result<AppContext> build_app_context(const BuiltInConfig& c, AssetTable assets) {
  auto version = parse_semver(c.version_text);
  if (!version) return error("invalid package version: " + version.error());

  PackageInfo package{c.product_name, c.version_text, *version, c.package_name, c.description, c.identifier};
  WindowConfig window{"main", "index.html", c.product_name, 1440, 900, 1024, 700};

  constexpr int kIconSide = 32;
  // Exactly 32 * 32 * 4 = 4096 bytes are needed, since the copy below trusts this size.
  if (!c.icon_rgba || c.icon_rgba_size != kIconSide * kIconSide * 4)
    return error("invalid default window icon: expected 32x32 RGBA pixels");
  Icon icon{kIconSide, kIconSide, std::vector<std::uint8_t>(c.icon_rgba, c.icon_rgba + c.icon_rgba_size)};

  UpdaterSettings updater{c.updater_endpoints, c.updater_pubkey};

  // Filled by position, so the order must follow AppContext's fields; the false denies pages the
  // platform operations.
  return AppContext{std::move(package), std::move(window), c.page_host, "pellor", c.api_base,
                    std::move(icon),    std::move(updater), false,       assets};
}

Result<AppContext> context_thread_body(const BuiltInConfig& config, AssetTable assets) {
  return build_app_context(config, assets);
}

}  // namespace pellor
