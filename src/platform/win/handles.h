#pragma once
// OwnedHandle as the Windows calls meet it.
#include <windows.h>

#include <cstdint>

#include "platform/owned_handle.h"

namespace tallowmere::platform {

inline HANDLE native(const OwnedHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

// Calls answer failure with INVALID_HANDLE_VALUE or with NULL; both become "no handle".
inline OwnedHandle own(HANDLE handle) {
  return OwnedHandle(handle == nullptr ? OwnedHandle::kNone : reinterpret_cast<std::intptr_t>(handle));
}

inline bool is_open(const OwnedHandle& handle) { return handle.get() != OwnedHandle::kNone; }

}  // namespace tallowmere::platform
