#pragma once
// Who may read the metrics: the holder of a bearer token kept in a file, so
// the secret never appears on a command line and a scraper reads the same
// file (Prometheus' `credentials_file`).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tallowmere::metrics {

struct MetricsToken {
  std::string value;
  std::filesystem::path file;
  bool created = false;  // made just now: its path is worth telling once
};

// The token in `file` (empty: "metrics-token" in the data folder), leading and
// trailing white space dropped. A missing file is created (0600, a fresh
// random value) only for a listener on this machine (`loopback`); one that
// listens beyond it must be given a token someone chose to hand out.
std::expected<MetricsToken, std::string> load_metrics_token(const std::filesystem::path& file, bool loopback);

// Equal texts, in a time that depends only on `expected`'s length.
bool same_secret(std::string_view given, std::string_view expected);

// The token of an "Authorization: Bearer TOKEN" header; nullopt for any other form.
std::optional<std::string_view> bearer_token(std::string_view authorization);

}  // namespace tallowmere::metrics
