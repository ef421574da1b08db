#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace tallowmere::platform {
namespace {

// From linux/ioprio.h, which glibc does not wrap.
constexpr int kIoprioWhoProcess = 1;  // with id 0: the calling thread
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassShift = 13;
constexpr int kLowestNice = 19;

}  // namespace

std::expected<void, std::string> enter_background_priority() {
  // Idle class: the disk serves this thread only when nobody else asks.
  if (::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift) != 0)
    return std::unexpected(system_error_text(errno));
  // On Linux the nice value is per thread, and a thread's own id names it.
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLowestNice) != 0)
    return std::unexpected(system_error_text(errno));
  return {};
}

}  // namespace tallowmere::platform
