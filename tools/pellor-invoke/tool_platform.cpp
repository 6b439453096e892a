/*
 * Answers the program's platform calls for a shell process: the data folder is the one passed in,
 * messages go to standard error, and start at login is reported as off.
 */
#include "tool_platform.h"

#include <cstdio>
#include <cstdlib>

namespace pellor::tools {
namespace {

class ToolPlatform final : public Platform {
 public:
  explicit ToolPlatform(std::filesystem::path dir) : dir_(std::move(dir)) {}

  Result<std::filesystem::path> app_data_dir() override { return dir_; }
  Result<bool> autostart_enabled() override { return false; }
  Status enable_autostart() override { return error("start at login is not available in pellor-invoke"); }
  // Autostart is off here already, so turning it off succeeds with nothing to do.
  Status disable_autostart() override { return ok_status(); }
  // A notification from a command body goes to standard error instead.
  Status notify(const std::string& title, const std::string& body) override {
    std::fprintf(stderr, "notification: %s: %s\n", title.c_str(), body.c_str());
    return ok_status();
  }
  Result<std::filesystem::path> executable_path() override {
    std::error_code ec;
    // Linux's link to the running binary; passing ec makes a failure an error result, not an
    // exception.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return error("could not find the program's own path: " + ec.message());
    return p;
  }
  void exit(int code) override {
    // _Exit skips destructors and atexit handlers and may drop buffered output, so C streams are
    // flushed first.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  // Unlike exit, this returns and the process carries on.
  void restart() override { std::fprintf(stderr, "restart requested; pellor-invoke does not restart\n"); }

 private:
  std::filesystem::path dir_;
};

}  // namespace

std::unique_ptr<Platform> make_tool_platform(std::filesystem::path data_dir) {
  return std::make_unique<ToolPlatform>(std::move(data_dir));
}

}  // namespace pellor::tools
