#pragma once
// The built-in application configuration: identity, the one window, icons,
// the updater's settings and the embedded web application. Fixed at build
// time; nothing is read from disk or the network to build it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/asset_table.h"
#include "core/result.h"
#include "core/semver.h"

namespace pellor {

struct PackageInfo {
  std::string product_name;  // "Pellor PRO"
  std::string version_text;  // "1.0.11"
  SemVer version;
  std::string package_name;  // "pellor-pro"
  std::string description;
  std::string identifier;  // names the application-data folder
};

struct WindowConfig {
  std::string label;       // "main"
  std::string start_page;  // "index.html"
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
};

struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // release manifest addresses (https)
  std::string pubkey;                  // base64 of a minisign public-key file
};

struct AppContext {
  PackageInfo package;
  WindowConfig window;
  std::string page_host;  // the fixed host the pages are served from
  std::string page_scheme;
  std::string api_base;  // the remote service base handed to the pages
  Icon default_window_icon;
  UpdaterSettings updater;
  // The window "main" reaches the native side only through the 28 commands.
  bool pages_may_call_platform_operations = false;
  AssetTable assets;
};

// The compiled-in values, for builds and tests that want to vary one.
struct BuiltInConfig {
  std::string product_name, version_text, package_name, description, identifier;
  std::string page_host, api_base;
  std::vector<std::string> updater_endpoints;
  std::string updater_pubkey;
  const unsigned char* icon_rgba = nullptr;
  std::size_t icon_rgba_size = 0;
};
BuiltInConfig built_in_config();

Result<AppContext> build_app_context(const BuiltInConfig& config, AssetTable assets);
// The body of the start-up thread: builds the context from the values handed over.
Result<AppContext> context_thread_body(const BuiltInConfig& config, AssetTable assets);

}  // namespace pellor
