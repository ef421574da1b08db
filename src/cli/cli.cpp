#include "cli/cli.h"

#include <charconv>
#include <filesystem>

#include "util/path.h"

namespace tallowmere {
namespace {

// Absolute and without a trailing separator, so the drive text is stable.
std::string normalise_drive(const std::string& folder) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path_from_utf8(folder), ec).lexically_normal();
  return trim_trailing_separators(utf8_from_path(absolute));
}

CliCommand parse_serve(const std::vector<std::string>& args, std::size_t first, bool desktop) {
  ServeOptions options;
  options.desktop = desktop;
  for (std::size_t i = first; i < args.size(); ++i) {
    const auto& arg = args[i];
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (arg == "--no-open") {
      options.open_browser = false;
    } else if (arg == "--port") {
      const std::string* text = value();
      unsigned port = 0;
      if (text == nullptr) return UsageError{"--port needs a number"};
      auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), port);
      if (ec != std::errc() || end != text->data() + text->size() || port > 65535)
        return UsageError{"--port needs a number from 0 to 65535, not " + *text};
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--drive") {
      const std::string* text = value();
      if (text == nullptr || text->empty()) return UsageError{"--drive needs a folder"};
      options.drives.push_back(normalise_drive(*text));
    } else {
      return UsageError{"unknown option " + arg};
    }
  }
  return options;
}

template <class Number>
bool parse_number(const std::string& text, Number& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The commands that read one path: --mft, --record, --apparent, --json or --list, and one numeric
// option of their own (`number_option`, stored in `number`).
template <class Options, class Number>
CliCommand parse_path_command(const std::vector<std::string>& args, const std::string& number_option,
                              std::optional<Number> Options::*number) {
  const std::string& command = args[0];
  Options options;
  bool output_chosen = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto& arg = args[i];
    if (arg == "--mft") {
      options.use_mft = true;
    } else if (arg == "--record") {
      options.record = true;
    } else if (arg == "--apparent") {
      options.apparent = true;
    } else if (arg == "--json" || arg == "--list") {
      if (output_chosen) return UsageError{"--json and --list exclude each other"};
      output_chosen = true;
      options.output = arg == "--json" ? Options::Output::json : Options::Output::list;
    } else if (arg == number_option) {
      Number value{};
      if (i + 1 >= args.size() || !parse_number(args[i + 1], value))
        return UsageError{number_option + " needs a number"};
      options.*number = value;
      ++i;
    } else if (arg.starts_with("--")) {
      return UsageError{"unknown option " + arg};
    } else if (options.path.empty()) {
      options.path = arg;
    } else {
      return UsageError{command + " takes one path"};
    }
  }
  if (options.path.empty()) return UsageError{command + " needs a path"};
  return options;
}

}  // namespace

CliCommand parse_command_line(const std::vector<std::string>& args) {
  if (args.empty()) return parse_serve(args, 0, true);
  const auto& first = args[0];
  // The desktop program takes the drive option too (`tallowmere --drive FOLDER`).
  if (first == "--drive") return parse_serve(args, 0, true);
  if (first == "--help" || first == "-h" || first == "help") return ShowHelp{};
  if (first == "--version" || first == "-V") return ShowVersion{};
  if (first == "serve") return parse_serve(args, 1, false);
  if (first == "scan") return parse_path_command(args, "--top", &ScanOptions::top);
  if (first == "dedupe") return parse_path_command(args, "--min-size", &DedupeOptions::min_size_mb);
  if (first == "clean") return parse_clean_command(args);
  return UsageError{"unknown command " + first};
}

const char* usage_text() {
  return "塔洛米尔 Tallowmere - disk space analyzer & safe cleaner\n"
         "\n"
         "usage:\n"
         "  tallowmere [--drive FOLDER]...  start the program in its window (without a display:\n"
         "                                  its page in the browser)\n"
         "  tallowmere serve [--port N] [--no-open] [--drive FOLDER]...\n"
         "                                  start the program with its page on 127.0.0.1;\n"
         "                                  --drive adds a folder to the drive list\n"
         "  tallowmere scan PATH [--mft] [--record] [--apparent] [--json | --list] [--top N]\n"
         "                                  scan a folder, mount point, or NTFS device or image;\n"
         "                                  sizes are disk usage as du gives it, file lengths\n"
         "                                  with --apparent (as du -b); a file with several\n"
         "                                  names counts once; places that cannot be read are\n"
         "                                  named on standard error and the exit status is 1;\n"
         "                                  --json prints the summary as the page gets it,\n"
         "                                  --list one line per folder and file (size, d/f, path);\n"
         "                                  --record adds the day's usage of PATH to the page's\n"
         "                                  history (without it the history is left alone)\n"
         "  tallowmere dedupe PATH [--mft] [--record] [--apparent] [--min-size MB] [--json | --list]\n"
         "                                  scan as above and list files stored more than once,\n"
         "                                  leaving out files under MB MiB (1 by default); names\n"
         "                                  of one file are not copies; reclaimable counts disk\n"
         "                                  usage (lengths with --apparent);\n"
         "                                  --json prints the report as the page gets it,\n"
         "                                  --list one line per file (hash, size, path)\n"
         "  tallowmere clean [--rule ID]... [--json] [--yes]\n"
         "                                  list what the cleaning rules would move to the trash,\n"
         "                                  grouped by rule (--json: as the page gets it); with\n"
         "                                  --yes move the items of the rules named to the trash\n"
         "                                  (recycle-bin empties every trash for good)\n"
         "  tallowmere --help | --version\n";
}

}  // namespace tallowmere
