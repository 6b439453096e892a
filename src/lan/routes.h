#pragma once
// What the Pharmacy Server answers to one authorised request. Transport-free:
// the HTTP thread hands over method, path, query and body and writes back
// the status and JSON text.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lan/request_body.h"

namespace pellor::lan {

struct LanHostConfig {
  std::filesystem::path db_path;
  std::string key;
  std::string name;
  std::string pharmacy_id;
  std::uint16_t port = 0;
  std::uint16_t discovery_port = 8766;
};

struct LanReply {
  int status = 200;
  std::string body;  // compact JSON, object keys in ascending byte order
};

inline constexpr std::size_t kQueueListLimit = 5000;

// Opens the database file and runs the schema batch for every call, as each
// request must see the tables even when something else recreated the file.
// The body is the route's to keep or let go: the queue insert gives it back
// as soon as it holds the record's own text.
LanReply lan_route(const LanHostConfig& config, std::string_view method, std::string_view path, std::string_view query,
                   RequestBody body);

// {"error": text} with the given status.
LanReply error_reply(int status, std::string_view text);

}  // namespace pellor::lan
