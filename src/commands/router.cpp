/*
 * Dispatches one command from the page and turns its outcome into a CommandReply. It looks up the
 * name in the table, decodes the body text into a JSON object and runs the body. An ArgumentError
 * thrown while the body decodes its arguments becomes invalid_args naming the key. Any other
 * exception is logged and becomes failed.
 */
#include "commands/router.h"

#include <algorithm>

#include <fmt/format.h>

#include "commands/app_context.h"
#include "log/log.h"

namespace tallowmere {
namespace {

// The key is empty when the fault is in the whole body rather than one argument, so the text names
// only the command.
CommandReply invalid(std::string_view command, std::string_view key, std::string_view message) {
  std::string text = key.empty() ? fmt::format("invalid args for command `{}`: {}", command, message)
                                 : fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
  return {ReplyStatus::invalid_args, Json(std::move(text))};
}

// Only these four JSON whitespace characters count, so a body of spaces or newlines is treated
// like an empty one, as {}.
bool only_white_space(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

}  // namespace

Router::Router(AppContext& app) : Router(app, command_table()) {}

Router::Router(AppContext& app, std::vector<CommandEntry> table) : app_(app), table_(std::move(table)) {}

CommandReply Router::dispatch(std::string_view name, std::string_view body) const {
  // This is a linear search by exact name; if two entries share a name, the first one wins.
  auto command = std::find_if(table_.begin(), table_.end(), [&](const CommandEntry& c) { return c.name == name; });
  if (command == table_.end()) return {ReplyStatus::unknown_command, Json("unknown command: " + std::string(name))};

  JsonDocument document;
  if (only_white_space(body)) {
    document.value = Json::object();
  } else {
    auto parsed = parse_json(body);
    if (!parsed) return invalid(name, "", parsed.error());
    document = std::move(*parsed);
  }
  // Every body assumes an object, so a valid array, string or number is refused here before any
  // body runs.
  if (!document.value.is_object())
    return invalid(name, "", "expected an object, found " + describe_json_type(document.value, document.pos));

  try {
    auto result = command->body(app_, CommandArgs(std::move(document)));
    // The body's own failure text becomes failed, not invalid_args.
    if (!result) return {ReplyStatus::failed, Json(result.error())};
    return {ReplyStatus::ok, std::move(*result)};
  } catch (const ArgumentError& e) {
    return invalid(name, e.key(), e.what());
  } catch (...) {
    // Whatever else a body throws is its failure, never the end of the program.
    std::string text = current_exception_text();
    log::warn(log::kCommands, "command {} failed: {}", name, text);
    return {ReplyStatus::failed, Json(std::move(text))};
  }
}

}  // namespace tallowmere
