#include <windows.h>

#include "platform/platform.h"

namespace tallowmere::platform {

std::expected<void, std::string> enter_background_priority() {
  // Lowers this thread's disk and memory priority as well as its scheduling one.
  if (!::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN))
    return std::unexpected(system_error_text(static_cast<int>(::GetLastError())));
  return {};
}

}  // namespace tallowmere::platform
