#include "platform/owned_handle.h"

#include <windows.h>

namespace tallowmere::platform {

// kNone is INVALID_HANDLE_VALUE, what a failed CreateFileW answers; a NULL
// from other calls is stored as kNone too (platform/win/handles.h).
void OwnedHandle::close() {
  if (value_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(value_));
  value_ = kNone;
}

}  // namespace tallowmere::platform
