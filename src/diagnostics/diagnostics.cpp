#include "diagnostics/diagnostics.h"

#include "config/paths.h"
#include "log/log.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/path.h"

namespace tallowmere {

void DiagnosticsBuffer::append(Json event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
  while (events_.size() > kDiagnosticsCapacity) events_.pop_front();
}

std::vector<Json> DiagnosticsBuffer::snapshot() const {
  std::lock_guard lock(mutex_);
  return {events_.begin(), events_.end()};
}

Json make_diagnostic_event(const std::string& category, const std::string& message, const std::optional<Json>& details,
                           const std::string& level, SystemTime now) {
  Json event = Json::object();
  event["category"] = category;
  event["details"] = details.value_or(Json(nullptr));
  event["level"] = level;
  event["message"] = message;
  event["ts"] = rfc3339_utc(now);
  return event;
}

void record_diagnostic(DiagnosticsBuffer& buffer, const std::string& category, const std::string& message,
                       const std::optional<Json>& details, const std::string& level) {
  Json event = make_diagnostic_event(category, message, details, level, std::chrono::system_clock::now());
  const auto log_level = level == "error" ? log::Level::error : level == "warn" ? log::Level::warn : log::Level::info;
  if (log::enabled(log::kDiagnostics, log_level))
    log::write(log::kDiagnostics, log_level, message + " category=" + dump_compact(Json(category)));
  buffer.append(std::move(event));
}

Json diagnostics_summary(const DiagnosticsBuffer& buffer) {
  auto events = buffer.snapshot();
  Json summary = Json::object();
  summary["count"] = events.size();
  summary["events"] = Json(events);
  return summary;
}

std::expected<std::filesystem::path, std::string> export_diagnostics(const DiagnosticsBuffer& buffer,
                                                                     const std::filesystem::path& temp_folder,
                                                                     SystemTime now) {
  // The temporary folder is shared with every user: the export folder must be
  // ours alone, or another user who made it first could read or delete exports.
  const auto folder = temp_folder / "Tallowmere";
  std::error_code ignored;
  std::filesystem::create_directories(temp_folder, ignored);
  if (auto usable = platform::make_private_folder(folder); !usable) return std::unexpected(usable.error());
  const auto path = folder / ("diagnostics-" + file_time_stamp(now) + ".json");

  Json document = Json::object();
  document["app"] = "Tallowmere";
  document["events"] = Json(buffer.snapshot());
  document["exportedAt"] = rfc3339_utc(now);
  document["logDir"] = utf8_from_path(log_dir());
  if (auto written = write_private_file(path, dump_pretty(document)); !written) return std::unexpected(written.error());
  return path;
}

}  // namespace tallowmere
