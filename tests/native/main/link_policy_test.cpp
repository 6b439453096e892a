/*
 * Checks the two steps that decide what happens to an address in the window. An address is first
 * sorted into a kind by its scheme and host, and the kind is then turned into an action, by one
 * function for navigation inside the window and by another for a request to open a new one. The
 * steps are tested apart, so the action tests need no addresses.
 */
#include "main/link_policy.h"

#include <gtest/gtest.h>

namespace pellor {
namespace {

AddressKind kind_of(const char* uri) { return classify_address(uri, "pellor", "localhost"); }

// Scheme and host are compared whole and without regard to case, so LocalHost is our own while
// localhost.evil is refused, as is pellor: without its two slashes. A blob address is judged by
// the address inside it: one made by our own page is local, but one from an https page is refused
// although https itself goes outside.
TEST(LinkPolicy, addresses_sort_into_own_local_outside_and_refused) {
  struct Case {
    const char* uri;
    AddressKind kind;
  };
  const Case cases[] = {
      {"pellor://localhost/pos.html", AddressKind::Own},
      {"pellor://localhost/messages.html?open=4#end", AddressKind::Own},
      {"PELLOR://LocalHost/index.html", AddressKind::Own},
      {"pellor://localhost", AddressKind::Own},
      {"pellor://localhost.evil/pos.html", AddressKind::Refused},
      {"pellor://evil/pos.html", AddressKind::Refused},
      {"pellor:localhost/pos.html", AddressKind::Refused},
      {"about:blank", AddressKind::Local},
      {"about:srcdoc", AddressKind::Local},
      {"blob:pellor://localhost/0b7c6a3e-1", AddressKind::Local},
      {"blob:https://evil.example/0b7c6a3e-1", AddressKind::Refused},
      {"https://wa.me/255754000111?text=Receipt", AddressKind::Outside},
      {"http://127.0.0.1:8003/api/v1/media/demo/receipt.pdf", AddressKind::Outside},
      {"HTTPS://pellor.app/features", AddressKind::Outside},
      {"mailto:help@pellor.app", AddressKind::Outside},
      {"tel:+255754000111", AddressKind::Outside},
      {"data:text/html,<script>alert(1)</script>", AddressKind::Refused},
      {"javascript:alert(1)", AddressKind::Refused},
      {"file:///etc/passwd", AddressKind::Refused},
      {"ftp://example.com/x", AddressKind::Refused},
      {"", AddressKind::Refused},
      {"no scheme at all", AddressKind::Refused},
      {":nothing", AddressKind::Refused},
  };
  for (const auto& c : cases) EXPECT_EQ(kind_of(c.uri), c.kind) << c.uri;
}

TEST(LinkPolicy, the_window_keeps_its_own_pages_and_sends_clicked_links_outside) {
  EXPECT_EQ(navigation_action(AddressKind::Own, false), LinkAction::Load);
  EXPECT_EQ(navigation_action(AddressKind::Local, false), LinkAction::Load);
  EXPECT_EQ(navigation_action(AddressKind::Outside, true), LinkAction::OpenOutside);
  // A frame, a refresh or a redirect (no link clicked) loads nothing and opens nothing.
  EXPECT_EQ(navigation_action(AddressKind::Outside, false), LinkAction::Refuse);
  EXPECT_EQ(navigation_action(AddressKind::Refused, true), LinkAction::Refuse);
}

TEST(LinkPolicy, a_new_window_is_our_own_window_or_the_system_handler) {
  EXPECT_EQ(new_window_action(AddressKind::Own), LinkAction::OpenHere);
  EXPECT_EQ(new_window_action(AddressKind::Outside), LinkAction::OpenOutside);
  // Local addresses may load in the window, as the test above shows, but they do not get a window
  // of their own.
  EXPECT_EQ(new_window_action(AddressKind::Local), LinkAction::Refuse);
  EXPECT_EQ(new_window_action(AddressKind::Refused), LinkAction::Refuse);
}

}  // namespace
}  // namespace pellor
