#include "platform/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tallowmere::platform {

std::optional<InputFile> InputFile::open(const std::string& path, bool sequential) {
  int fd = -1;
  // Non-blocking so that a path that became a FIFO since the scan fails its read instead
  // of waiting for a writer forever; regular files ignore the flag.
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  if (sequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return InputFile(fd);
}

std::optional<std::size_t> InputFile::read(std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_.get()), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

std::optional<std::size_t> InputFile::read_at(std::uint64_t offset, std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t n =
        ::pread(static_cast<int>(handle_.get()), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

}  // namespace tallowmere::platform
