#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace tallowmere::platform {

const char kPathSeparator = '/';

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

namespace {

// XDG base folders must be absolute; a relative value is to be ignored.
std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* fallback_below_home) {
  if (auto value = env(variable); value && !value->empty() && value->front() == '/')
    return std::filesystem::path(*value);
  if (auto home = home_dir()) return *home / fallback_below_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> local_app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path temp_dir() {
  if (auto value = env("TMPDIR"); value && !value->empty()) return *value;
  return "/tmp";
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

bool is_elevated() { return geteuid() == 0; }

bool user_ui_language_is_chinese() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES"}) {
    auto value = env(name);
    if (value && !value->empty()) return value->starts_with("zh");
  }
  return false;
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

std::string system_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in the buffer.
  return strerror_r(code, buffer, sizeof buffer);
}

}  // namespace tallowmere::platform
