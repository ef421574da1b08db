#include "platform/folder_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/linux/stat_at.h"

namespace tallowmere::platform {
namespace {

int open_step(int dirfd, const std::string& name) {
  int fd;
  // O_PATH needs no read permission on the folder, only the right to pass through it.
  do fd = ::openat(dirfd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd < 0 ? -errno : fd;
}

}  // namespace

std::expected<FolderHandle, int> FolderHandle::open(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::unexpected(EINVAL);
  int fd = open_step(AT_FDCWD, "/");
  for (std::size_t start = 1; fd >= 0 && start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    if (name == "." || name == "..") {
      ::close(fd);
      return std::unexpected(EINVAL);
    }
    const int next = open_step(fd, name);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return std::unexpected(-fd);
  auto info = stat_at(fd, "");
  if (!info) {
    ::close(fd);
    return std::unexpected(info.error());
  }
  return FolderHandle(fd, identity_of(*info));
}

std::expected<FileIdentity, int> FolderHandle::entry(std::string_view name) const {
  const std::string one(name);
  // Exactly one component: anything else would look beyond this folder.
  if (one.empty() || one == "." || one == ".." || one.find('/') != std::string::npos ||
      one.find('\0') != std::string::npos)
    return std::unexpected(EINVAL);
  auto info = stat_at(static_cast<int>(handle_.get()), one.c_str());
  if (!info) return std::unexpected(info.error());
  return identity_of(*info);
}

std::optional<std::string> real_path(const std::string& folder) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace tallowmere::platform
