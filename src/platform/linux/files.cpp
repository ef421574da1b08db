#include "platform/files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/linux/unique_fd.h"
#include "platform/platform.h"

namespace tallowmere::platform {
namespace {

std::unexpected<std::string> system_failure(int code) { return std::unexpected(system_error_text(code)); }

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd = -1;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// "." + name + "." + random + ".tmp": hidden, beside its target, and within the
// 255 bytes a name may hold (a long name is cut between characters).
std::string temporary_name(const std::string& name) {
  constexpr std::size_t kAdded = 1 + 1 + 12 + 4;
  std::size_t kept = std::min(name.size(), 255 - kAdded);
  while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
  return "." + name.substr(0, kept) + "." + random_hex(6) + ".tmp";
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes and flushes a new temporary file in `folder`; its name, or the error number.
std::expected<std::string, int> write_temporary(int folder, const std::string& target_name, std::string_view bytes,
                                                FileAccess access) {
  const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporary_name(target_name);
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && (errno == EEXIST || errno == EINTR)) continue;
    if (fd < 0) return std::unexpected(errno);
    int failure = write_all(fd, bytes) && ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && errno != EINTR && failure == 0) failure = errno;
    if (failure == 0) return name;
    ::unlinkat(folder, name.c_str(), 0);
    return std::unexpected(failure);
  }
  return std::unexpected(EEXIST);
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              FileAccess access) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return system_failure(EISDIR);
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // Everything below happens relative to one open folder, so a rename of the
  // folder's path midway cannot scatter the steps over two folders.
  UniqueFd folder(open_retrying(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return system_failure(errno);

  auto temporary = write_temporary(folder.get(), name, bytes, access);
  if (!temporary) return system_failure(temporary.error());
  if (::renameat(folder.get(), temporary->c_str(), folder.get(), name.c_str()) != 0) {
    const int failure = errno;
    ::unlinkat(folder.get(), temporary->c_str(), 0);
    return system_failure(failure);
  }
  // The rename itself is on the disk only once the folder is flushed; some
  // file systems cannot flush a folder (EINVAL) and need not.
  if (::fsync(folder.get()) != 0 && errno != EINVAL) return system_failure(errno);
  return {};
}

std::expected<FileLock, std::string> FileLock::try_acquire(const std::filesystem::path& lock_file) {
  const int fd = open_retrying(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return system_failure(errno);
  int rc = 0;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int failure = errno;
    ::close(fd);
    return system_failure(failure);
  }
  return FileLock(fd);
}

std::expected<FileLock, std::string> FileLock::acquire(const std::filesystem::path& lock_file) {
  const int fd = open_retrying(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return system_failure(errno);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int failure = errno;
    ::close(fd);
    return system_failure(failure);
  }
  return FileLock(fd);
}

std::expected<void, std::string> check_private_folder(const std::filesystem::path& folder) {
  UniqueFd opened(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (opened.get() < 0) return std::unexpected(fmt::format("{}: {}", folder.string(), system_error_text(errno)));
  struct stat status {};
  if (::fstat(opened.get(), &status) != 0) return system_failure(errno);
  if (status.st_uid != ::geteuid()) return std::unexpected(fmt::format("{} belongs to another user", folder.string()));
  if ((status.st_mode & 07077) != 0)
    return std::unexpected(fmt::format("{} is open to other users (mode {:04o})", folder.string(), status.st_mode & 07777));
  return {};
}

std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return system_failure(errno);
  // Checked through the open folder itself, so what is checked is what is used.
  UniqueFd opened(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (opened.get() < 0) {
    const int failure = errno;
    struct stat link {};
    if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return std::unexpected(
          fmt::format("{} is a link; files are only written to a folder of the user's own", folder.string()));
    return system_failure(failure);
  }
  struct stat status {};
  if (::fstat(opened.get(), &status) != 0) return system_failure(errno);
  if (status.st_uid != ::geteuid())
    return std::unexpected(fmt::format(
        "{} belongs to another user; files are only written to a folder of the user's own", folder.string()));
  if ((status.st_mode & 07777) != 0700 && ::fchmod(opened.get(), 0700) != 0) return system_failure(errno);
  return {};
}

}  // namespace tallowmere::platform
