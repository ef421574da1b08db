#pragma once
// The single entry point of every command from the page: name → decode
// arguments → body → reply. The command table lives in command_table.cpp.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/args.h"
#include "util/json.h"
#include "util/threads.h"

namespace tallowmere {

struct AppContext;

enum class ReplyStatus {
  ok,               // value is the reply
  failed,           // value is the error text (a JSON string)
  invalid_args,     // value names the command and the key (a JSON string)
  unknown_command,  // value is a JSON string
};

struct CommandReply {
  ReplyStatus status;
  Json value;
};

// What a body answers: the reply, or the text the user sees.
using Result = std::expected<Json, std::string>;

// A body decodes its arguments first (through CommandArgs, which throws
// ArgumentError on a missing or mistyped one), then does its work. A failure
// the user sees is the unexpected text.
using CommandBody = std::function<Result(AppContext&, const CommandArgs&)>;

// The reply of a body whose work answers nothing: null, or the failure's text.
template <class Value>
Result null_or_error(const std::expected<Value, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return Json(nullptr);
}

struct CommandEntry {
  std::string_view name;
  CommandBody body;
};

std::vector<CommandEntry> command_table();

class Router {
 public:
  explicit Router(AppContext& app);
  // Tests hand in their own table.
  Router(AppContext& app, std::vector<CommandEntry> table);

  // `body` is the request's JSON text: one object; empty counts as {}.
  CommandReply dispatch(std::string_view name, std::string_view body) const;

 private:
  AppContext& app_;
  std::vector<CommandEntry> table_;
};

}  // namespace tallowmere
