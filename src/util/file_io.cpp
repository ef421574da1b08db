#include "util/file_io.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace tallowmere {
namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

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
  auto lock_file = file;
  lock_file += ".lock";
  return platform::FileLock::acquire(lock_file);
}

}  // namespace tallowmere
