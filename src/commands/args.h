#pragma once
// Reading a command's arguments from the JSON text exactly as the page sent
// it. The text is read as a stream of parse events and decoded straight into
// the argument values, never through a document tree, so 5 is told from 5.0,
// an integer out of range is seen as written and a record member given twice
// is caught.
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.h"

namespace pellor::commands {

// Decodes `args_json` by `specs`, in their order, stopping at the first that
// fails. The error is the whole rejection text:
// "invalid args `KEY` for command `NAME`: CAUSE". Keys no declared argument names are
// never looked at; when `specs` is empty the text is not read at all.
Result<Args> decode_args(std::string_view command, const std::vector<ArgSpec>& specs, std::string_view args_json);

// Reads one JSON value (the whole text) as `type`; the error is the bare cause.
Result<ArgValue> decode_value(ArgType type, std::string_view json_text);
// Reads one PosSaleLine (the whole text); the error is the bare cause.
Result<PosSaleLine> decode_sale_line(std::string_view json_text);

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view cause);
std::string missing_key_text(std::string_view command, std::string_view key);

}  // namespace pellor::commands
