#pragma once
// Where an address asked for in the window may go: the program's own pages
// stay in the window, links that leave it open in the system's handler, and
// nothing from outside is ever shown inside.
#include <string_view>

namespace pellor {

enum class AddressKind {
  Own,      // one of the program's pages: <page scheme>://<page host>/...
  Local,    // a document of our own page without an address: about:, blob: of our origin
  Outside,  // http:, https:, mailto:, tel: (loopback too: a service is not the program)
  Refused,  // anything else: data:, file:, javascript:, another host on our scheme...
};

enum class LinkAction {
  Load,         // goes on in the window or its frame
  OpenHere,     // a new window's page, loaded in the program's window instead
  OpenOutside,  // handed to the system's default handler; the window stays
  Refuse,       // dropped
};

AddressKind classify_address(std::string_view uri, std::string_view page_scheme, std::string_view page_host);

// A navigation of the window or of one of its frames. One that leaves the
// program opens outside only when the user clicked a link to it: markup
// slipped into a page (a frame, a refresh, a redirect) can neither load
// another site nor pop up a browser, even when it appears on a click.
LinkAction navigation_action(AddressKind kind, bool link_clicked);

// A request for a new window (target="_blank", window.open): the program has one window.
LinkAction new_window_action(AddressKind kind);

}  // namespace pellor
