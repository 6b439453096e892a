#pragma once
// What the program asks of the operating system. Callers never see which
// platform they run on; each platform implements this once, beside it.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"

namespace pellor {

class Platform {
 public:
  virtual ~Platform() = default;

  // The per-user application-data folder named by the application
  // identifier. Resolved only: creating it is the caller's business.
  virtual Result<std::filesystem::path> app_data_dir() = 0;

  // Start at login. "On" means the entry exists and is not disabled.
  virtual Result<bool> autostart_enabled() = 0;
  virtual Status enable_autostart() = 0;
  virtual Status disable_autostart() = 0;

  virtual Status notify(const std::string& title, const std::string& body) = 0;

  // The program's own executable file.
  virtual Result<std::filesystem::path> executable_path() = 0;
  // Leave the event loop and end the process with this code.
  virtual void exit(int code) = 0;
  // Start the program anew from its executable and end this process.
  virtual void restart() = 0;
};

struct PlatformIdentity {
  std::string identifier;    // reverse-domain application identifier
  std::string product_name;  // "Pellor PRO"
};

// The Linux desktop implementation (XDG folders and autostart, libnotify,
// execv of /proc/self/exe). `exit_hook` leaves the GTK main loop; when it is
// empty the process exits directly.
std::unique_ptr<Platform> make_linux_platform(PlatformIdentity identity,
                                             std::function<void(int)> exit_hook = {});

}  // namespace pellor
