/*
 * Decides from the XDG autostart entry whether start-at-login is on, and writes or removes that
 * entry. The reader hands the whole file to a line parser, which looks only for the two switches
 * that turn an entry off. The writer builds fresh text and moves it into place in one step.
 * Nothing is cached, so each call works from the file as it stands.
 */
#include "main/autostart.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace pellor {

static std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// An entry counts as on until a line says otherwise, so empty text gives true. Values are compared
// exactly: Hidden=true turns it off, Hidden=True does not.
bool autostart_entry_is_on(std::string_view text) {
  bool in_entry = false;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      // Keys in other groups, such as [Desktop Action x], must not switch the entry off, so they
      // are passed over.
      in_entry = t == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(t.substr(0, eq)), value = trim(t.substr(eq + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

// Desktop-entry Exec values quote arguments that hold blanks or specials.
static std::string exec_quoted(const std::string& path) {
  // A path with none of these characters goes out bare: /usr/bin/x stays as it is, while /opt/my
  // app/x gets double quotes around it.
  if (path.find_first_of(" \t\"'\\$`") == std::string::npos) return path;
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    out.push_back(c);
  }
  return out + "\"";
}

std::string autostart_entry_text(std::string_view product_name, const std::filesystem::path& executable) {
  std::string out = "[Desktop Entry]\nType=Application\n";
  out += "Name=" + std::string(product_name) + "\n";
  out += "Exec=" + exec_quoted(executable.string()) + "\n";
  out += "X-GNOME-Autostart-enabled=true\n";
  return out;
}

Result<bool> read_autostart(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    if (ec) return error("could not read start-at-login entry: " + ec.message());
    return false;
  }
  if (!std::filesystem::is_regular_file(file, ec)) return error("could not read start-at-login entry " + file.string());
  std::ifstream in(file, std::ios::binary);
  if (!in) return error("could not read start-at-login entry " + file.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return error("could not read start-at-login entry " + file.string());
  return autostart_entry_is_on(ss.str());
}

Status write_autostart(const std::filesystem::path& file, std::string_view product_name,
                       const std::filesystem::path& executable) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return error("could not create autostart folder: " + ec.message());
  // Written beside the target and renamed over it at the end, so a failed write leaves the old
  // entry as it was.
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << autostart_entry_text(product_name, executable);
    if (!out.flush()) return error("could not write start-at-login entry " + tmp.string());
  }
  std::filesystem::rename(tmp, file, ec);
  if (ec) return error("could not write start-at-login entry: " + ec.message());
  return ok_status();
}

Status remove_autostart(const std::filesystem::path& file) {
  std::error_code ec;
  // A file that is already gone is no error: remove leaves ec clear and the result is ok.
  std::filesystem::remove(file, ec);
  if (ec) return error("could not remove start-at-login entry: " + ec.message());
  return ok_status();
}

}  // namespace pellor
