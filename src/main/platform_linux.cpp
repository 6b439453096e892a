// The Linux desktop's answers to Platform: XDG folders and autostart,
// freedesktop notifications through libnotify, execv for a restart.
#include <glib.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "main/autostart.h"
#include "main/platform.h"

namespace pellor {
namespace {

class LinuxPlatform final : public Platform {
 public:
  LinuxPlatform(PlatformIdentity id, std::function<void(int)> exit_hook)
      : id_(std::move(id)), exit_hook_(std::move(exit_hook)) {
    // Read once at start: after an update renames a new file over the
    // program, /proc/self/exe names the old, deleted one.
    std::error_code ec;
    // The error_code form does not throw. On failure exe_ stays empty, which is what
    // executable_path() tests.
    exe_ = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) exe_error_ = ec.message();
  }

  Result<std::filesystem::path> app_data_dir() override {
    const char* base = g_get_user_data_dir();
    if (!base || !*base) return error("no user data folder");
    return std::filesystem::path(base) / id_.identifier;
  }

  // The three autostart methods all take their path from here, so the entry that is written is
  // also the one read and removed. Identifier "a.b" gives "autostart/a.b.desktop" under the user's
  // configuration folder.
  std::filesystem::path autostart_file() {
    return std::filesystem::path(g_get_user_config_dir()) / "autostart" / (id_.identifier + ".desktop");
  }

  Result<bool> autostart_enabled() override { return read_autostart(autostart_file()); }

  Status enable_autostart() override {
    auto exe = executable_path();
    if (!exe) return std::move(exe).take_error();
    return write_autostart(autostart_file(), id_.product_name, *exe);
  }

  Status disable_autostart() override { return remove_autostart(autostart_file()); }

  Status notify(const std::string& title, const std::string& body) override {
    // libnotify must be initialised before a notification is created. This happens on first use,
    // and a failed attempt is tried again at the next call.
    if (!notify_is_initted() && !notify_init(id_.product_name.c_str())) return error("notifications unavailable");
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    GError* err = nullptr;
    bool shown = notify_notification_show(n, &err);
    // Drops our reference whether or not the notification was shown, so both paths below are free
    // of it.
    g_object_unref(n);
    if (!shown) {
      // The text is copied before g_clear_error frees the message it comes from.
      std::string text = err ? err->message : "notification not shown";
      g_clear_error(&err);
      return error(text);
    }
    return ok_status();
  }

  Result<std::filesystem::path> executable_path() override {
    if (exe_.empty()) return error("could not find the program's own path: " + exe_error_);
    return exe_;
  }

  // With a hook this returns once the hook does, so callers must not count on the process being
  // gone; std::exit does not return.
  void exit(int code) override {
    if (exit_hook_)
      exit_hook_(code);
    else
      std::exit(code);
  }

  void restart() override {
    auto exe = executable_path();
    // The path read at start leads to the file an update has renamed into place. The link is only
    // the fallback for when that reading failed.
    std::string path = exe ? exe->string() : "/proc/self/exe";
    // execv wants writable strings and a closing null; path must stay alive until the call.
    char* argv[] = {path.data(), nullptr};
    ::execv(path.c_str(), argv);
    // execv only returns on failure; the update then leaves the old program running.
  }

 private:
  PlatformIdentity id_;
  std::function<void(int)> exit_hook_;
  std::filesystem::path exe_;
  std::string exe_error_;
};

}  // namespace

std::unique_ptr<Platform> make_linux_platform(PlatformIdentity identity, std::function<void(int)> exit_hook) {
  return std::make_unique<LinuxPlatform>(std::move(identity), std::move(exit_hook));
}

}  // namespace pellor
