// Another process reached through a pidfd: the checks read /proc/PID and are
// confirmed to concern the process the pidfd holds (it had not ended when they
// were read, so its id was not yet free for another); the signal goes through
// the pidfd, so it can only reach that process.

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/instance.h"
#include "platform/linux/unique_fd.h"
#include "platform/platform.h"

namespace tallowmere::platform {
namespace {

class PidfdProcess final : public OtherProcess {
 public:
  PidfdProcess(std::int64_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

  std::expected<std::filesystem::path, std::string> executable() const override {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid_), ec);
    if (ec) return std::unexpected(ec.message());
    if (!still_running()) return std::unexpected(std::string("the process has ended"));
    // A running program whose file was replaced (a rebuild, an upgrade) still runs under the name it was started by.
    std::string text = target.string();
    if (constexpr std::string_view kDeleted = " (deleted)"; text.ends_with(kDeleted)) {
      text.resize(text.size() - kDeleted.size());
      target = text;
    }
    return target;
  }

  bool runs_as_this_user() const override {
    std::ifstream status(fmt::format("/proc/{}/status", pid_));
    std::string line;
    while (std::getline(status, line)) {
      if (!line.starts_with("Uid:")) continue;
      std::istringstream fields(line.substr(4));
      long long real = -1;
      long long effective = -1;
      fields >> real >> effective;
      const auto own = static_cast<long long>(::geteuid());
      return fields && real == own && effective == own && still_running();
    }
    return false;
  }

  std::expected<void, std::string> terminate() override {
    if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) != 0)
      return std::unexpected(system_error_text(errno));
    return {};
  }

  bool wait_for_exit(std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ended{pidfd_.get(), POLLIN, 0};
      const int n = ::poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (n > 0) return true;
      if (n == 0) return false;
      if (errno != EINTR) return false;
    }
  }

 private:
  // The pidfd becomes readable when its process ends.
  bool still_running() const {
    pollfd ended{pidfd_.get(), POLLIN, 0};
    return ::poll(&ended, 1, 0) == 0;
  }

  std::int64_t pid_;
  UniqueFd pidfd_;
};

}  // namespace

std::expected<std::unique_ptr<OtherProcess>, std::string> OtherProcess::open(std::int64_t pid) {
  if (pid <= 0) return std::unexpected(system_error_text(ESRCH));
  const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  return std::make_unique<PidfdProcess>(pid, static_cast<int>(fd));
}

}  // namespace tallowmere::platform
