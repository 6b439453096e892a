/*
 * Turns the release manifest's JSON into a Manifest, stopping at the first field that is wrong, so
 * a caller gets a fully checked result or an error. The version and platforms are required, while
 * other unknown fields are ignored.
 */
#include "update/manifest.h"

#include <nlohmann/json.hpp>

namespace pellor::update {

Result<Manifest> parse_manifest(std::string_view json_text) {
  using nlohmann::json;
  // With exceptions off, malformed text yields a discarded value, tested next.
  json doc = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return error("the release manifest is not a JSON object");

  // Points into doc rather than copying; a missing field and one that is not a string both give
  // nullptr.
  auto text_field = [&](const char* name) -> const std::string* {
    auto it = doc.find(name);
    return it != doc.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };

  Manifest m;
  const std::string* version = text_field("version");
  if (!version) return error("the release manifest has no version");
  auto parsed = parse_semver(*version);
  if (!parsed) return error("the release manifest's version is not valid: " + *version);
  m.version_text = *version;
  m.version = std::move(*parsed);

  for (auto [name, slot] : {std::pair{"notes", &m.notes}, std::pair{"pub_date", &m.pub_date}}) {
    auto it = doc.find(name);
    // Absent and null both leave the optional empty, but a number such as 5 is an error.
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return error(std::string("the release manifest's ") + name + " is not a text");
    *slot = it->get<std::string>();
  }

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return error("the release manifest has no platforms");
  for (const auto& [name, entry] : platforms->items()) {
    // Entries for other platforms are checked too, so one malformed entry fails the whole
    // manifest.
    if (!entry.is_object()) return error("platform entry " + name + " is not an object");
    auto url = entry.find("url");
    auto sig = entry.find("signature");
    if (url == entry.end() || !url->is_string() || sig == entry.end() || !sig->is_string())
      return error("platform entry " + name + " needs a url and a signature");
    m.platforms.emplace(name, PlatformRelease{url->get<std::string>(), sig->get<std::string>()});
  }
  return m;
}

}  // namespace pellor::update
