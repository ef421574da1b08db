/*
 * Parses the program's argument list into one CliCommand variant and holds the general usage text.
 * parse_command_line dispatches on the first argument. No argument or a leading --drive starts the
 * desktop front end, serve starts the server, scan and dedupe share one template parser that
 * differs only in its numeric option, and clean goes to its own parser. Each parser returns a
 * UsageError at the first bad argument instead of going on.
 */
#include "cli/cli.h"

#include <charconv>
#include <filesystem>

#include "commands/scan_schedule.h"
#include "util/path.h"

namespace tallowmere {
namespace {

// Absolute and without a trailing separator, so the drive text is stable.
std::string normalise_drive(const std::string& folder) {
  // The error_code overload does not throw, and lexically_normal drops "." and ".." text, so
  // "./data/" run from /w becomes "/w/data" once the trailing separator is trimmed.
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path_from_utf8(folder), ec).lexically_normal();
  return trim_trailing_separators(utf8_from_path(absolute));
}

// first is 0 when the arguments carry no subcommand and 1 after "serve"; desktop marks plain
// `tallowmere`.
CliCommand parse_serve(const std::vector<std::string>& args, std::size_t first, bool desktop) {
  ServeOptions options;
  options.desktop = desktop;
  for (std::size_t i = first; i < args.size(); ++i) {
    const auto& arg = args[i];
    // Consumes the next argument whatever it is, so "--drive --no-open" takes "--no-open" as the
    // folder; it gives nullptr only when the list ends.
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (arg == "--no-open") {
      options.open_browser = false;
    } else if (arg == "--port") {
      const std::string* text = value();
      unsigned port = 0;
      if (text == nullptr) return UsageError{"--port needs a number"};
      // from_chars into unsigned takes no sign and no leading spaces; the end check rejects "80x",
      // and the bound keeps the cast to 16 bits exact.
      auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), port);
      if (ec != std::errc() || end != text->data() + text->size() || port > 65535)
        return UsageError{"--port needs a number from 0 to 65535, not " + *text};
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--drive") {
      const std::string* text = value();
      if (text == nullptr || text->empty()) return UsageError{"--drive needs a folder"};
      // Each --drive appends, so repeats keep their order and duplicates stay.
      options.drives.push_back(normalise_drive(*text));
    } else if (arg == "--metrics" || arg == "--metrics-token-file" || arg == "--metrics-tls-cert" ||
               arg == "--metrics-tls-key") {
      const std::string* text = value();
      if (text == nullptr || text->empty()) return UsageError{arg + (arg == "--metrics" ? " needs ADDR:PORT" : " needs a file")};
      // One branch serves all four options: the reference picks the field, the listen address is
      // kept as typed, and the three file options are made absolute like a drive.
      auto& field = arg == "--metrics"              ? options.metrics_listen
                    : arg == "--metrics-token-file" ? options.metrics_token_file
                    : arg == "--metrics-tls-cert"   ? options.metrics_tls_cert
                                                    : options.metrics_tls_key;
      field = arg == "--metrics" ? *text : normalise_drive(*text);
    } else if (arg == "--scan-every") {
      const std::string* text = value();
      if (text == nullptr) return UsageError{"--scan-every needs a duration such as 6h"};
      // parse_duration supplies its own error text, which is appended after the option name.
      auto every = parse_duration(*text);
      if (!every) return UsageError{"--scan-every: " + every.error()};
      options.scan_every = *every;
    } else {
      return UsageError{"unknown option " + arg};
    }
  }
  // Checked after the loop, so option order does not matter; --drive, --port and --no-open remain
  // allowed for the desktop program.
  if (desktop && (!options.metrics_listen.empty() || options.scan_every || !options.metrics_token_file.empty() ||
                  !options.metrics_tls_cert.empty() || !options.metrics_tls_key.empty()))
    return UsageError{"the metrics listener and scheduled scans run with serve"};
  return options;
}

// The whole text must be a number: "12" parses, while "12k", "" and "-1" into an unsigned type
// fail.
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
  // args[0] is the command name, used only in error messages.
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
      // Giving --json or --list a second time, even the same one, is refused.
      options.output = arg == "--json" ? Options::Output::json : Options::Output::list;
    } else if (arg == number_option) {
      Number value{};
      // The value must be the very next argument, and on success i skips it; options.*number fills
      // the optional that number_option names, for example ScanOptions::top for "--top 20".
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
  // No arguments opens the desktop front end with default options.
  if (args.empty()) return parse_serve(args, 0, true);
  const auto& first = args[0];
  // The desktop program takes the drive option too (`tallowmere --drive FOLDER`).
  if (first == "--drive") return parse_serve(args, 0, true);
  if (first == "--help" || first == "-h" || first == "help") return ShowHelp{};
  if (first == "--version" || first == "-V") return ShowVersion{};
  if (first == "serve") return parse_serve(args, 1, false);
  if (first == "scan") return parse_path_command(args, "--top", &ScanOptions::top);
  if (first == "dedupe") return parse_path_command(args, "--min-size", &DedupeOptions::min_size_mb);
  // The clean parser gets the whole list and skips args[0] itself.
  if (first == "clean") return parse_clean_command(args);
  // Any other first word, including a serve option such as --port, is an unknown command.
  return UsageError{"unknown command " + first};
}

// Returns a string literal, so the pointer stays valid for the whole run.
const char* usage_text() {
  return "塔洛米尔 Tallowmere - disk space analyzer & safe cleaner\n"
         "\n"
         "usage:\n"
         "  tallowmere [--drive FOLDER]...  start the program in its window (without a display:\n"
         "                                  its page in the browser)\n"
         "  tallowmere serve [--port N] [--no-open] [--drive FOLDER]...\n"
         "                                  start the program with its page on 127.0.0.1;\n"
         "                                  --drive adds a folder to the drive list\n"
         "         [--metrics ADDR:PORT] [--metrics-token-file FILE]\n"
         "         [--metrics-tls-cert FILE --metrics-tls-key FILE] [--scan-every DURATION]\n"
         "                                  --metrics serves GET /metrics (Prometheus) to the\n"
         "                                  holder of the token in FILE (default: metrics-token\n"
         "                                  in the data folder); --scan-every scans the --drive\n"
         "                                  folders every DURATION (90s, 15m, 6h, 1d)\n"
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
         "  tallowmere clean [--rule NAME]... [--json | --list] [--yes]\n"
         "                                  list what the cleaning rules would move to the trash,\n"
         "                                  one line per rule (--list: every item, --json: as the\n"
         "                                  page gets it); with --yes move the items of the rules\n"
         "                                  named to the trash (the trash rule empties every trash\n"
         "                                  for good); clean --help lists the rules\n"
         "  tallowmere --help | --version\n";
}

}  // namespace tallowmere
