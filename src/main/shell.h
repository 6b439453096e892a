#pragma once
// What the program's logic asks of the desktop window-and-webview shell.
// The GTK implementation lives in gtk_shell.cpp; tests use a fake.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.h"
#include "core/result.h"

namespace pellor {

struct MenuItemSpec {
  std::string id;
  std::string label;
  bool enabled = true;
  std::string accelerator;  // empty: none
};

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayIconEvent {
  TrayEventKind kind;
  MouseButton button;
  ButtonState state;
};

struct TrayMenuEvent {
  std::string id;
};

enum class WindowEventKind { CloseRequested, Focused, Resized, Moved, Destroyed };

struct WindowEvent {
  WindowEventKind kind;
  // Set by the handler to keep the window from closing.
  bool* cancel_close = nullptr;
};

struct TraySpec {
  const Icon* icon = nullptr;
  std::string tooltip;
  std::vector<MenuItemSpec> menu;
  std::function<void(const TrayMenuEvent&)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
  bool menu_on_left_click = true;  // the shell's own default
};

class Shell {
 public:
  virtual ~Shell() = default;
  virtual bool has_window(std::string_view label) = 0;
  virtual Status show_window(std::string_view label) = 0;
  virtual Status focus_window(std::string_view label) = 0;
  virtual Status hide_window(std::string_view label) = 0;
  virtual Status validate_menu_item(const MenuItemSpec& item) = 0;
  virtual Status build_tray(TraySpec tray_spec) = 0;
};

}  // namespace pellor
