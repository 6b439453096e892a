#pragma once
// Stand-ins for the platform and the shell, so start-up, the tray and the
// commands run in tests without a display.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "core/app_handle.h"
#include "main/shell.h"
#include "support/temp_dir.h"

namespace pellor::testing {

class FakePlatform : public Platform {
 public:
  explicit FakePlatform(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  std::optional<std::string> data_dir_error;  // set: the folder cannot be resolved
  Result<bool> autostart_state = false;
  bool enable_fails = false;
  int enable_calls = 0;
  std::vector<std::pair<std::string, std::string>> notifications;
  bool notify_fails = false;
  std::vector<int> exits;
  int restarts = 0;
  std::filesystem::path exe = "/usr/bin/pellor-pro";

  Result<std::filesystem::path> app_data_dir() override {
    if (data_dir_error) return error(*data_dir_error);
    return data_dir_;
  }
  Result<bool> autostart_enabled() override { return autostart_state; }
  Status enable_autostart() override {
    ++enable_calls;
    if (enable_fails) return error("cannot write");
    autostart_state = true;
    return ok_status();
  }
  Status disable_autostart() override {
    autostart_state = false;
    return ok_status();
  }
  Status notify(const std::string& title, const std::string& body) override {
    notifications.emplace_back(title, body);
    if (notify_fails) return error("no notification service");
    return ok_status();
  }
  Result<std::filesystem::path> executable_path() override { return exe; }
  void exit(int code) override { exits.push_back(code); }
  void restart() override { ++restarts; }

 private:
  std::filesystem::path data_dir_;
};

class FakeShell : public Shell {
 public:
  bool window_exists = true;
  bool visible = true;
  bool show_fails = false, hide_fails = false, tray_fails = false;
  std::vector<std::string> calls;
  std::optional<TraySpec> tray;

  bool has_window(std::string_view label) override { return window_exists && label == "main"; }
  Status show_window(std::string_view) override {
    calls.push_back("show");
    if (show_fails) return error("show failed");
    visible = true;
    return ok_status();
  }
  Status focus_window(std::string_view) override {
    calls.push_back("focus");
    return ok_status();
  }
  Status hide_window(std::string_view) override {
    calls.push_back("hide");
    if (hide_fails) return error("hide failed");
    visible = false;
    return ok_status();
  }
  Status validate_menu_item(const MenuItemSpec& item) override {
    calls.push_back("item:" + item.id);
    return ok_status();
  }
  Status build_tray(TraySpec tray_spec) override {
    calls.push_back("tray");
    if (tray_fails) return error("no tray");
    tray = std::move(tray_spec);
    return ok_status();
  }
};

// A context from the compiled-in values with the real asset table, minus
// the release host: tests never ask the production host for updates.
inline AppContext test_context() {
  auto ctx = build_app_context(built_in_config(), embedded_assets());
  ctx->updater.endpoints.clear();
  return std::move(ctx).value();
}

// Everything a command body needs, over a fresh temporary data folder.
struct TestApp {
  TempDir dir;
  FakePlatform platform{dir.path() / "data"};
  AppContext context = test_context();
  TaskRuntime tasks;
  AppHandle handle{platform, context, tasks};
};

}  // namespace pellor::testing
