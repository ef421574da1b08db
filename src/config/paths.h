#pragma once
// Where the program keeps its files, in normal and portable mode.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tallowmere {

inline constexpr const char* kAppIdentifier = "com.temk.tallowmere";
inline constexpr const char* kPortableMarker = "tallowmere.portable";

// The executable's folder when a file (not a folder) named "tallowmere.portable"
// lies beside it. Decided once per process.
const std::optional<std::filesystem::path>& portable_root();

// The data folder; "failed to get config dir" when no per-user folder exists.
std::expected<std::filesystem::path, std::string> data_dir();
// These create the data folder first (a failure shows up in the later file operation).
std::expected<std::filesystem::path, std::string> config_path();
std::expected<std::filesystem::path, std::string> history_path();
// Not created here.
std::filesystem::path log_dir();
// The desktop window's web data (cache, local storage): beside the logs, "data/webview"
// in portable mode. Not created here.
std::filesystem::path webview_dir();

// Decides portable mode for a given executable path; portable_root() uses it once.
std::optional<std::filesystem::path> portable_root_for(const std::optional<std::filesystem::path>& executable);

}  // namespace tallowmere
