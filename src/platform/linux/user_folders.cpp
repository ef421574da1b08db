// Where a cleaning rule of the user's own may point.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "platform/platform.h"

namespace tallowmere::platform {

bool is_own_folder(const std::string& real_folder) {
  struct stat info{};
  return ::stat(real_folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool is_system_folder(const std::string& real_folder) {
  // The root and every folder directly in it (/home, /var, /tmp, /data …) hold what is not one
  // user's; below these, everything is the system's.
  constexpr std::array<std::string_view, 17> kSystemTrees = {
      "/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc",
      "/run", "/sbin", "/sys", "/usr", "/var/lib", "/var/log", "/var/spool", "/snap"};
  const std::string_view folder = real_folder;
  if (folder.empty() || folder.front() != '/' || folder.find('/', 1) == std::string_view::npos) return true;
  for (std::string_view tree : kSystemTrees)
    if (folder == tree || (folder.starts_with(tree) && folder[tree.size()] == '/')) return true;
  return false;
}

}  // namespace tallowmere::platform
