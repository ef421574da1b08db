// Windows counts a process's reads (GetProcessIoCounters) but not which of them
// the cache answered, so it cannot say what came from storage.
#include "platform/platform.h"

namespace tallowmere::platform {

std::optional<std::uint64_t> storage_bytes_read() { return std::nullopt; }

}  // namespace tallowmere::platform
