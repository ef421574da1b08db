#pragma once
// Whose process another process is, for the single-instance guard's checks.
#include <windows.h>

namespace tallowmere::platform {

// The process behind `process` (opened with at least limited query rights)
// runs as the user this process runs as.
bool runs_as_this_user(HANDLE process);

}  // namespace tallowmere::platform
