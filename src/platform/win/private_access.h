#pragma once
// Files and folders that only the current user may use: what mode 0600 and
// 0700 say on Linux, as a protected access list with one entry for the user.
#include <windows.h>

#include <memory>

namespace tallowmere::platform {

class PrivateAccess {
 public:
  // `folder`: what is created inside inherits the same single entry.
  explicit PrivateAccess(bool folder);
  PrivateAccess(const PrivateAccess&) = delete;
  PrivateAccess& operator=(const PrivateAccess&) = delete;
  ~PrivateAccess();

  // For creating a file or folder; nullptr when the user's identity is unknown
  // (it then gets what its folder passes on).
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }
  // The access list, for setting it on what exists; nullptr as above.
  PACL dacl() const;

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace tallowmere::platform
