#pragma once
// The command line: which front end runs, with what.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tallowmere {

struct ServeOptions {
  std::uint16_t port = 0;
  bool open_browser = true;
  std::vector<std::string> drives;  // --drive, in the order given
};

struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
  std::string message;
};

using CliCommand = std::variant<ServeOptions, ShowHelp, ShowVersion, UsageError>;

CliCommand parse_command_line(const std::vector<std::string>& args);
const char* usage_text();

}  // namespace tallowmere
