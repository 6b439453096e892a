/*
 * Drives the start-up and tray code of the application against a fake platform and a fake shell,
 * then reads what the fakes recorded. Tray and window events go straight to their handlers,
 * setup_app is run whole, and the last test builds the context from a configuration. The shell
 * keeps its calls in one list in the order they came, so comparing that list checks both which
 * calls were made and their order. Failures are switched on through fields of the fakes, which
 * must be set before the call under test.
 */
#include "main/app_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "main/context_thread.h"
#include "support/fakes.h"

namespace pellor {
namespace {

using testing::FakeShell;
using testing::TestApp;

struct Rig {
  TestApp t;
  FakeShell shell;
  std::ostringstream err;
  // Must stay the last member: members are initialised in the order of their declaration, and this
  // one is built from the three above it.
  App app{t.handle, shell, err};
};

TEST(TrayIconEvent, only_a_released_left_click_shows_the_window) {
  struct Case {
    TrayIconEvent event;
    bool shows;
  };
  const Case cases[] = {
      {{TrayEventKind::Click, MouseButton::Left, ButtonState::Up}, true},
      {{TrayEventKind::Click, MouseButton::Left, ButtonState::Down}, false},
      {{TrayEventKind::Click, MouseButton::Right, ButtonState::Up}, false},
      {{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
      {{TrayEventKind::Enter, MouseButton::Left, ButtonState::Up}, false},
      {{TrayEventKind::Move, MouseButton::Left, ButtonState::Up}, false},
  };
  for (const auto& c : cases) {
    // A fresh rig for each case, so that calls recorded for one event cannot be counted for the
    // next.
    Rig r;
    on_tray_icon_event(r.app, c.event);
    const std::vector<std::string> want = c.shows ? std::vector<std::string>{"show", "focus"} : std::vector<std::string>{};
    EXPECT_EQ(r.shell.calls, want);
  }
}

TEST(TrayMenuEvent, show_quit_and_other_ids) {
  Rig r;
  on_tray_menu_event(r.app, {"show"});
  EXPECT_EQ(r.shell.calls, (std::vector<std::string>{"show", "focus"}));
  // Ids are matched with their case: had "Quit" or "other" been taken for the quit item, an exit
  // would already be recorded when the list is checked below.
  on_tray_menu_event(r.app, {"Quit"});
  on_tray_menu_event(r.app, {"other"});
  EXPECT_TRUE(r.t.platform.exits.empty());
  on_tray_menu_event(r.app, {"quit"});
  EXPECT_EQ(r.t.platform.exits, std::vector<int>{0});
}

TEST(ShowWindow, missing_window_does_nothing_and_failures_are_ignored) {
  Rig r;
  r.shell.window_exists = false;
  on_tray_menu_event(r.app, {"show"});
  EXPECT_TRUE(r.shell.calls.empty());

  Rig s;
  // The failed show is still recorded and focus is still tried after it, so an error from the
  // first call must not end the handler early.
  s.shell.show_fails = true;
  on_tray_menu_event(s.app, {"show"});
  EXPECT_EQ(s.shell.calls, (std::vector<std::string>{"show", "focus"}));
}

TEST(HideOnClose, a_close_request_hides_and_is_cancelled_even_when_hiding_fails) {
  for (bool hide_fails : {false, true}) {
    Rig r;
    r.shell.hide_fails = hide_fails;
    // The handler answers through this flag, which the event carries as a pointer; it starts false
    // so that a true afterwards can only come from the handler.
    bool cancel = false;
    hide_on_close(r.app, {WindowEventKind::CloseRequested, &cancel});
    EXPECT_TRUE(cancel);
    EXPECT_EQ(r.shell.calls, std::vector<std::string>{"hide"});
  }
  Rig r;
  bool cancel = false;
  // Another kind of window event must leave both the flag and the shell untouched.
  hide_on_close(r.app, {WindowEventKind::Focused, &cancel});
  EXPECT_FALSE(cancel);
  EXPECT_TRUE(r.shell.calls.empty());
}

TEST(Autostart, written_again_when_off_or_unreadable_and_failures_ignored) {
  struct Case {
    // Holds either the state that was read or an error. Only a plain true skips the write; false
    // and an unreadable state both lead to one attempt.
    Result<bool> state;
    bool enable_fails;
    int enables;
  };
  const Case cases[] = {
      {true, false, 0},
      {false, false, 1},
      {error("unreadable"), false, 1},
      {false, true, 1},
  };
  for (const auto& c : cases) {
    TestApp t;
    t.platform.autostart_state = c.state;
    t.platform.enable_fails = c.enable_fails;
    keep_autostart_on(t.platform);
    // The count includes failed attempts: the last case expects 1, so a failing enable is tried
    // once and not repeated.
    EXPECT_EQ(t.platform.enable_calls, c.enables);
  }
}

TEST(SetupApp, builds_the_tray_with_its_two_items_in_order) {
  Rig r;
  ASSERT_TRUE(setup_app(r.app).ok());
  EXPECT_EQ(r.err.str(), "");
  // The menu items are made before the tray that takes them, and the list fixes that order.
  EXPECT_EQ(r.shell.calls, (std::vector<std::string>{"item:show", "item:quit", "tray"}));
  ASSERT_TRUE(r.shell.tray.has_value());
  EXPECT_EQ(r.shell.tray->tooltip, "Pellor PRO");
  ASSERT_EQ(r.shell.tray->menu.size(), 2u);
  EXPECT_EQ(r.shell.tray->menu[0].id, "show");
  EXPECT_EQ(r.shell.tray->menu[0].label, "Show Pellor PRO");
  EXPECT_EQ(r.shell.tray->menu[1].id, "quit");
  EXPECT_EQ(r.shell.tray->menu[1].label, "Quit Pellor PRO");
  EXPECT_EQ(r.shell.tray->icon->rgba.size(), 4096u);
  EXPECT_EQ(r.t.platform.enable_calls, 1);
  EXPECT_TRUE(std::filesystem::exists(r.t.platform.app_data_dir().value() / "pellor.sqlite"));

  // The handlers handed to the tray reach the application.
  r.shell.calls.clear();
  r.shell.tray->on_icon({TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
  r.shell.tray->on_menu({"quit"});
  EXPECT_EQ(r.shell.calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_EQ(r.t.platform.exits, std::vector<int>{0});
}

TEST(SetupApp, a_database_failure_is_printed_and_start_up_goes_on) {
  Rig r;
  // Without a data folder there is no place for the database; setup must still answer ok, with the
  // reason written to the error stream and the tray built.
  r.t.platform.data_dir_error = "no home";
  ASSERT_TRUE(setup_app(r.app).ok());
  EXPECT_EQ(r.err.str(),
            "Local database init failed (offline cache will be unavailable): could not resolve app data dir: no "
            "home\n");
  EXPECT_TRUE(r.shell.tray.has_value());
}

TEST(SetupApp, a_damaged_database_file_is_kept_aside_with_one_line_and_start_up_goes_on) {
  Rig r;
  const auto dir = r.t.platform.app_data_dir().value();
  std::filesystem::create_directories(dir);
  // A run of 'x' bytes lacks the header SQLite looks for, so the engine rejects the file as no
  // database. The temporary stream closes at the end of this statement, which puts the bytes on
  // disk before setup opens the file.
  std::ofstream(dir / "pellor.sqlite") << std::string(8192, 'x');
  ASSERT_TRUE(setup_app(r.app).ok());
  const std::string line = r.err.str();
  // The end of the kept file's name is not known here, so only the text before and after it is
  // compared.
  EXPECT_TRUE(line.starts_with("Local database was damaged (file is not a database); kept it as " +
                               (dir / "pellor.sqlite.damaged-").string()))
      << line;
  EXPECT_TRUE(line.ends_with(" and started a new one\n")) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_TRUE(r.shell.tray.has_value());
}

TEST(SetupApp, a_tray_failure_fails_the_setup) {
  Rig r;
  r.shell.tray_fails = true;
  auto s = setup_app(r.app);
  // Unlike a database failure, this one ends the setup, and the shell's own error text is passed
  // on unchanged.
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "no tray");
}

}  // namespace
}  // namespace pellor

namespace pellor {
namespace {

TEST(ContextThread, builds_the_context_or_writes_one_line) {
  std::ostringstream err;
  auto ctx = build_context_on_thread(built_in_config(), embedded_assets(), err);
  ASSERT_TRUE(ctx.has_value());
  EXPECT_EQ(ctx->package.version_text, "1.0.11");
  EXPECT_EQ(err.str(), "");

  BuiltInConfig bad = built_in_config();
  bad.version_text = "one.zero";
  // The same stream serves both builds. It was still empty after the good one, so the comparison
  // below sees only the line of this failure.
  EXPECT_FALSE(build_context_on_thread(bad, embedded_assets(), err).has_value());
  EXPECT_EQ(err.str(), "failed to create the application context: invalid package version: invalid version: one.zero\n");
}

}  // namespace
}  // namespace pellor
