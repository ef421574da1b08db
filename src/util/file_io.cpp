#include "util/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "util/path.h"

namespace tallowmere {
namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

bool is_leftover_of(std::string_view entry, std::string_view target) {
  constexpr std::string_view kEnd = ".tmp";
  constexpr std::size_t kRandom = 12;
  if (entry.size() != 1 + target.size() + 1 + kRandom + kEnd.size()) return false;
  if (!entry.starts_with('.') || entry.substr(1, target.size()) != target || !entry.ends_with(kEnd)) return false;
  const std::string_view random = entry.substr(1 + target.size() + 1, kRandom);
  return entry[1 + target.size()] == '.' &&
         std::ranges::all_of(random, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "<file>.lock": the one name both ways of locking use.
std::filesystem::path lock_file_of(const std::filesystem::path& file) {
  auto lock_file = file;
  lock_file += ".lock";
  return lock_file;
}

}  // namespace

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  errno = 0;
  FileHandle file(platform::open_for_reading(path));
  if (!file) return std::unexpected(errno_text(errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  if (std::ferror(file.get())) return std::unexpected(errno_text(errno ? errno : EIO));
  return bytes;
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes) {
  return platform::replace_file(path, bytes, platform::FileAccess::usual);
}

std::expected<void, std::string> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  return platform::replace_file(path, bytes, platform::FileAccess::owner_only);
}

std::expected<platform::FileLock, std::string> lock_beside(const std::filesystem::path& file) {
  return platform::FileLock::acquire(lock_file_of(file));
}

std::expected<platform::FileLock, std::string> lock_beside_if_free(const std::filesystem::path& file) {
  return platform::FileLock::try_acquire(lock_file_of(file));
}

std::size_t remove_leftover_temporaries(const std::filesystem::path& file) {
  const std::string target = utf8_from_path(file.filename());
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_leftover_of(utf8_from_path(it->path().filename()), target)) continue;
    // Only plain files: never a link or a folder someone put under such a name.
    std::error_code status_ec;
    if (!std::filesystem::is_regular_file(it->symlink_status(status_ec)) || status_ec) continue;
    if (std::filesystem::remove(it->path(), status_ec)) ++removed;
  }
  return removed;
}

}  // namespace tallowmere
