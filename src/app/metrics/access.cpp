#include "app/metrics/access.h"

#include "config/paths.h"
#include "platform/platform.h"
#include "util/file_io.h"

namespace tallowmere::metrics {
namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::expected<MetricsToken, std::string> load_metrics_token(const std::filesystem::path& file, bool loopback) {
  MetricsToken token;
  token.file = file;
  if (token.file.empty()) {
    auto dir = data_dir();
    if (!dir) return std::unexpected(dir.error());
    token.file = *dir / "metrics-token";
  }
  std::error_code ec;
  const bool exists = std::filesystem::symlink_status(token.file, ec).type() != std::filesystem::file_type::not_found;
  if (!exists) {
    if (!loopback)
      return std::unexpected("no token file " + token.file.string() +
                             ": a metrics listener beyond this machine needs a token file made beforehand (mode 0600)");
    token.value = platform::random_hex(32);
    if (auto written = write_private_file(token.file, token.value); !written)
      return std::unexpected("cannot create the token file " + token.file.string() + ": " + written.error());
    token.created = true;
    return token;
  }
  auto text = platform::read_secret_file(token.file);
  if (!text) return std::unexpected("cannot use the token file " + text.error());
  token.value = std::string(trimmed(*text));
  if (token.value.empty()) return std::unexpected("the token file " + token.file.string() + " is empty");
  return token;
}

bool same_secret(std::string_view given, std::string_view expected) {
  // Every byte of `expected` is compared whatever differs, so the time tells
  // nothing about where the first difference is.
  volatile unsigned char differ = given.size() != expected.size() ? 1 : 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char g = i < given.size() ? given[i] : '\0';
    differ = static_cast<unsigned char>(differ | static_cast<unsigned char>(g ^ expected[i]));
  }
  return differ == 0;
}

std::optional<std::string_view> bearer_token(std::string_view authorization) {
  constexpr std::string_view kScheme = "Bearer";
  if (authorization.size() <= kScheme.size() || !equal_ignoring_case(authorization.substr(0, kScheme.size()), kScheme) ||
      authorization[kScheme.size()] != ' ')
    return std::nullopt;
  const auto token = trimmed(authorization.substr(kScheme.size() + 1));
  if (token.empty()) return std::nullopt;
  return token;
}

}  // namespace tallowmere::metrics
