#include "platform/owned_handle.h"

#include <unistd.h>

namespace tallowmere::platform {

void OwnedHandle::close() {
  if (value_ >= 0) ::close(static_cast<int>(value_));
  value_ = kNone;
}

}  // namespace tallowmere::platform
