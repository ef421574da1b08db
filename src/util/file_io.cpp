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
  FileHandle file(std::fopen(path.c_str(), "rb"));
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
  errno = 0;
  std::FILE* raw = std::fopen(path.c_str(), "wb");
  if (raw == nullptr) return std::unexpected(errno_text(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), raw) == bytes.size();
  const int write_errno = errno;
  if (std::fclose(raw) != 0 || !written) return std::unexpected(errno_text(written ? errno : write_errno));
  return {};
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, const std::filesystem::path& temporary,
                                              std::string_view bytes) {
  if (auto written = write_file(temporary, bytes); !written) return written;
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

}  // namespace tallowmere
