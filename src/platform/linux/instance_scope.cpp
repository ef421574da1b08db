#include "platform/linux/instance_scope.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace tallowmere::platform {

using namespace std::chrono_literals;

std::expected<InstanceScope, std::string> InstanceScope::open(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", folder.string(), system_error_text(errno)));
  auto impl = std::make_shared<Impl>(fd);
  // Checked through the open folder, so what is checked is what is used.
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return std::unexpected(fmt::format("{}: {}", folder.string(), system_error_text(errno)));
  if (status.st_uid != ::geteuid()) return std::unexpected(fmt::format("{} belongs to another user", folder.string()));
  if ((status.st_mode & 077) != 0)
    return std::unexpected(
        fmt::format("{} is open to other users (mode {:04o})", folder.string(), status.st_mode & 07777));
  return InstanceScope(std::move(impl));
}

std::expected<NamedLock, NamedLock::Failure> NamedLock::acquire(const InstanceScope& scope, const std::string& name,
                                                                std::chrono::milliseconds wait) {
  int fd = -1;
  do fd = ::openat(scope.impl().folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(Failure{false, system_error_text(errno)});
  NamedLock lock(fd);

  // flock has no time limit of its own: try, then look again a little later.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = 5ms;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(Failure{false, system_error_text(errno)});
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::unexpected(Failure{true, "timed out"});
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, 40ms);
  }
}

std::int64_t current_process_id() { return ::getpid(); }

std::vector<std::string> command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    const auto end = raw.find('\0', start);
    if (end == std::string::npos) {
      args.push_back(raw.substr(start));
      break;
    }
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace tallowmere::platform
