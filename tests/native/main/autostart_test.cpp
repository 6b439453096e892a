/*
 * Checks how an autostart entry is judged on or off from its text, and then takes one file through
 * its states on disk: missing, written, removed and replaced by a folder.
 */
#include "main/autostart.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace pellor {
namespace {

// An entry counts as on unless a key in its [Desktop Entry] group turns it off. Hidden=true under
// [Other] is therefore passed over, spaces around the equals sign make no difference, and an empty
// text is on.
TEST(AutostartEntry, on_unless_hidden_or_disabled) {
  struct Case {
    const char* text;
    bool on;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=/x\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n", false},
      {"[Other]\nHidden=true\n[Desktop Entry]\nExec=/x\n", true},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart_entry_is_on(c.text), c.on) << c.text;
}

TEST(AutostartFile, missing_is_off_written_is_on_and_a_folder_is_unreadable) {
  testing::TempDir dir;
  // The autostart folder is not made here, so the write has to create it.
  auto file = dir.path() / "autostart" / "com.pellor.pro.desktop";
  EXPECT_EQ(read_autostart(file).value(), false);
  ASSERT_TRUE(write_autostart(file, "Pellor PRO", "/opt/pellor pro/pellor-pro").ok());
  EXPECT_EQ(read_autostart(file).value(), true);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("Name=Pellor PRO\n"), std::string::npos);
  // The path holds a space, so it must be quoted to stay one argument.
  EXPECT_NE(text.find("Exec=\"/opt/pellor pro/pellor-pro\"\n"), std::string::npos);

  ASSERT_TRUE(remove_autostart(file).ok());
  std::filesystem::create_directories(file);  // a folder in its place cannot be read as an entry
  EXPECT_FALSE(read_autostart(file).ok());
}

}  // namespace
}  // namespace pellor
