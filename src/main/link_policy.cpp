/*
 * Sorts an address into one of four kinds, then turns that kind into what the window does with it.
 * A caller classifies first and passes the kind to navigation_action or new_window_action,
 * depending on how the address was asked for. Nothing here keeps state, and an address that
 * matches no rule ends as Refused.
 */
#include "main/link_policy.h"

#include <string>

namespace pellor {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The scheme before the first ':' (RFC 3986 letters), lowered; empty when there is none.
std::string scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    char c = uri[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return {};
  }
  return lower(uri.substr(0, colon));
}

bool is_own_page(std::string_view uri, std::string_view page_scheme, std::string_view page_host) {
  if (scheme_of(uri) != lower(page_scheme)) return false;
  // The equal schemes above prove that uri holds a non-empty page_scheme and its colon, so this
  // cannot start past the end.
  std::string_view rest = uri.substr(page_scheme.size() + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  auto end = rest.find_first_of("/?#");
  return lower(rest.substr(0, end)) == lower(page_host);
}

}  // namespace

AddressKind classify_address(std::string_view uri, std::string_view page_scheme, std::string_view page_host) {
  std::string scheme = scheme_of(uri);
  if (scheme.empty()) return AddressKind::Refused;
  if (is_own_page(uri, page_scheme, page_host)) return AddressKind::Own;
  if (scheme == "about") return AddressKind::Local;
  if (scheme == "blob") {
    return is_own_page(uri.substr(5), page_scheme, page_host) ? AddressKind::Local : AddressKind::Refused;
  }
  if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel") return AddressKind::Outside;
  return AddressKind::Refused;
}

LinkAction navigation_action(AddressKind kind, bool link_clicked) {
  switch (kind) {
    case AddressKind::Own:
    case AddressKind::Local:
      return LinkAction::Load;
    case AddressKind::Outside:
      return link_clicked ? LinkAction::OpenOutside : LinkAction::Refuse;
    case AddressKind::Refused:
      break;
  }
  return LinkAction::Refuse;
}

LinkAction new_window_action(AddressKind kind) {
  switch (kind) {
    case AddressKind::Own:
      return LinkAction::OpenHere;
    case AddressKind::Outside:
      return LinkAction::OpenOutside;
    // A Local address may load in place but gets no new window.
    case AddressKind::Local:
    case AddressKind::Refused:
      break;
  }
  return LinkAction::Refuse;
}

}  // namespace pellor
