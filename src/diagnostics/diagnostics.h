#pragma once
// A compact trace of notable moments: every event goes to the log and to a
// buffer of the 500 most recent, which the user can export to one file.

#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"
#include "util/time.h"

namespace tallowmere {

inline constexpr std::size_t kDiagnosticsCapacity = 500;

class DiagnosticsBuffer {
 public:
  void append(Json event);
  std::vector<Json> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Json> events_;
};

// {"category","details","level","message","ts"}: details null when absent.
Json make_diagnostic_event(const std::string& category, const std::string& message, const std::optional<Json>& details,
                           const std::string& level, SystemTime now);

// Logs the event (level "error"/"warn" exactly, else info) and keeps it.
void record_diagnostic(DiagnosticsBuffer& buffer, const std::string& category, const std::string& message,
                       const std::optional<Json>& details, const std::string& level);

// {"count": n, "events": [...]}
Json diagnostics_summary(const DiagnosticsBuffer& buffer);

// Writes <temp>/Tallowmere/diagnostics-<stamp>.json (0600) in a folder of the
// user's own (0700); refuses a Tallowmere folder that is a link or another
// user's. Returns the file's path.
std::expected<std::filesystem::path, std::string> export_diagnostics(const DiagnosticsBuffer& buffer,
                                                                     const std::filesystem::path& temp_folder,
                                                                     SystemTime now);

}  // namespace tallowmere
