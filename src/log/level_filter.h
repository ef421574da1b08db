#pragma once
// Which levels each target lets through, from a filter string in the
// SPDLOG_LEVEL syntax: "warn", "info,tallowmere_lib::scan=debug,tallowmere_lib::host=off".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"

namespace tallowmere::log {

// The most verbose level a target lets through; nullopt means "off".
using MaxLevel = std::optional<Level>;

class LevelFilter {
 public:
  // Comma-separated directives, each a bare level (the default) or
  // `target=level`; levels are error, warn, info, debug, trace or off, in any
  // case. Blanks around directives and around `=` are ignored, and so are
  // empty directives. A later directive for the same target replaces an
  // earlier one. Returns nullopt when any directive cannot be parsed (unknown
  // level word, empty target, more than one `=`) or when the text holds no
  // directive at all.
  static std::optional<LevelFilter> parse(std::string_view text);

  // A directive covers its own target and every target below it at a "::"
  // boundary; the longest covering directive decides, the default otherwise.
  MaxLevel max_level(std::string_view target) const;
  bool enabled(std::string_view target, Level level) const;

 private:
  struct Directive {
    std::string target;
    MaxLevel max;
  };

  // Without a bare level only the named targets are opened up; everything
  // else keeps to errors, as env_logger does.
  MaxLevel default_ = Level::error;
  std::vector<Directive> directives_;
};

}  // namespace tallowmere::log
