#pragma once
// The Linux single-instance scope: the checked folder, held open.

#include <string>

#include "platform/instance.h"
#include "platform/linux/unique_fd.h"

namespace tallowmere::platform {

struct InstanceScope::Impl {
  explicit Impl(int fd) : folder(fd) {}
  UniqueFd folder;

  // A path that reaches `name` through the open folder, short enough for a
  // socket address however deep the folder lies, and never through a path
  // that may have been swapped since the folder was checked.
  std::string path_of(const std::string& name) const {
    return "/proc/self/fd/" + std::to_string(folder.get()) + "/" + name;
  }
};

}  // namespace tallowmere::platform
