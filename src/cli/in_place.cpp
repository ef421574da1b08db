#include "cli/in_place.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>

#include <fmt/format.h>

#include "history/history.h"
#include "platform/platform.h"

namespace tallowmere {

std::string human_bytes(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  return unit == 0 ? fmt::format("{} B", bytes) : fmt::format("{:.1f} {}", value, kUnits[unit]);
}

void show_progress_line(const std::string& text) { fmt::print(stderr, "\r\033[K{}", text); }

void clear_progress_line() { fmt::print(stderr, "\r\033[K"); }

std::optional<ScanSuccess> scan_in_place(const std::string& path, bool use_mft, bool record) {
  // The page's trend is for the drives the user watches: a folder or image
  // scanned from a script joins it only when asked.
  set_usage_recording(record);
  const bool show_progress = platform::stderr_is_terminal();
  const auto started = std::chrono::steady_clock::now();
  auto progress = [&](const ScanProgress& p) {
    if (!show_progress) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string current = p.current.value_or("");
    if (current.size() > 60) current = "…" + current.substr(current.size() - 59);
    show_progress_line(fmt::format("{} files  {:.1f} s  {}", p.files, seconds, current));
  };
  std::atomic<bool> cancel{false};
  auto outcome = run_scan(path, use_mft, cancel, progress);
  if (show_progress) clear_progress_line();
  if (!outcome) {
    fmt::print(stderr, "tallowmere: {}: {}\n", path, outcome.error());
    return std::nullopt;
  }
  const ScanResult& result = *outcome->result;
  for (const std::string& place : result.unreadable) fmt::print(stderr, "tallowmere: cannot read {}\n", place);
  if (result.unreadable_count > result.unreadable.size())
    fmt::print(stderr, "tallowmere: {} more places could not be read\n",
               result.unreadable_count - result.unreadable.size());
  return std::move(*outcome);
}

int scan_exit_status(const ScanResult& result) { return result.unreadable_count > 0 ? 1 : 0; }

}  // namespace tallowmere
