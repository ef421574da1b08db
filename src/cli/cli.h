#pragma once
// The command line: which front end runs, with what.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tallowmere {

struct ServeOptions {
  std::uint16_t port = 0;
  bool open_browser = true;
  std::vector<std::string> drives;  // --drive, in the order given
  bool desktop = false;  // plain `tallowmere`: the window where one can be shown, else the browser
  // The metrics listener; empty values leave the settings' ones.
  std::string metrics_listen;      // --metrics ADDR:PORT
  std::string metrics_token_file;  // --metrics-token-file FILE
  std::string metrics_tls_cert;    // --metrics-tls-cert FILE
  std::string metrics_tls_key;     // --metrics-tls-key FILE
  std::optional<std::chrono::seconds> scan_every;  // --scan-every DURATION: scans of the --drive folders
};

struct ScanOptions {
  enum class Output { text, json, list };
  std::string path;
  bool use_mft = false;
  Output output = Output::text;
  bool record = false;  // --record: add the volume's usage to history.json
  bool apparent = false;  // --apparent: sizes are lengths rather than disk usage
  std::optional<std::size_t> top;  // files (and folders in the text summary) to show
};

struct DedupeOptions {
  enum class Output { text, json, list };
  std::string path;
  bool use_mft = false;
  Output output = Output::text;
  bool record = false;  // --record: add the volume's usage to history.json
  bool apparent = false;  // --apparent: reclaimable counts lengths rather than disk usage
  std::optional<std::uint64_t> min_size_mb;  // absent: the finder's default
};

struct CleanOptions {
  std::vector<std::string> rules;  // --rule, each once in the order given; empty: every rule
  bool json = false;
  bool list = false;  // every item under its rule, not only each rule's count and size
  bool yes = false;   // move the items of `rules` to the trash instead of listing them
};

// The program's usage, or a command's own when `text` is set.
struct ShowHelp {
  std::string text;
};
struct ShowVersion {};
struct UsageError {
  std::string message;
};

using CliCommand =
    std::variant<ServeOptions, ScanOptions, DedupeOptions, CleanOptions, ShowHelp, ShowVersion, UsageError>;

CliCommand parse_command_line(const std::vector<std::string>& args);
const char* usage_text();

// Runs one scan session in place and prints it; the exit status.
int run_scan_command(const ScanOptions& options);

// Runs one scan session in place, looks for duplicate files in it and prints them; the exit status.
int run_dedupe_command(const DedupeOptions& options);

// `clean [--rule NAME]... [--json | --list] [--yes]`, args[0] being "clean"; a rule is
// named by its id or by the name this system's table gives it.
CliCommand parse_clean_command(const std::vector<std::string>& args);
// Runs the clean scan and prints its items, or with `yes` moves them to the
// trash and prints the result; 1 when an item failed.
int run_clean_command(const CleanOptions& options);

}  // namespace tallowmere
