// Depth first with an explicit stack, so a deep tree costs memory per level
// but never the call stack; each folder's names are read once when it is
// entered, so an ancestor's handle can be closed (few open at a time) and
// reopened later through ".." without losing its place.
#include "platform/linux/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/linux/stat_at.h"
#include "platform/platform.h"

namespace tallowmere::platform {
namespace {

constexpr const char* kTooDeep = "嵌套过深, 未进入";
constexpr const char* kChanged = "删除时被改动, 已停止";

struct Folder {
  int fd = -1;  // -1 while closed to keep few handles open
  FileIdentity identity;
  std::string name;  // in its parent
  std::string shown;
  std::vector<std::string> names;
  std::size_t next = 0;
  bool whole = true;  // nothing of it left behind so far
};

void leave(std::vector<std::string>& left, const std::string& shown, const std::string& why) {
  left.push_back(shown + ": " + why);
}

bool unlink_one(int dirfd, const std::string& name, int flags, const std::string& shown, std::vector<std::string>& left) {
  if (::unlinkat(dirfd, name.c_str(), flags) == 0 || errno == ENOENT) return true;
  leave(left, shown, system_error_text(errno));
  return false;
}

// Opens the folder `name` for reading, provided it is still the folder that was looked at.
std::expected<Folder, std::string> enter(int dirfd, const std::string& name, const FileIdentity& expected,
                                         std::string shown) {
  int fd;
  do fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  Folder folder{fd, expected, name, std::move(shown), {}, 0, true};
  auto info = stat_at(fd, "");
  if (!info || identity_of(*info) != expected || is_mount_root(*info)) {
    ::close(fd);
    return std::unexpected(info ? kChanged : system_error_text(info.error()));
  }
  auto names = folder_names(fd);
  if (!names) {
    ::close(fd);
    return std::unexpected(system_error_text(names.error()));
  }
  folder.names = std::move(*names);
  return folder;
}

// One entry: a file or link is deleted, a folder is opened into `sub` to be
// emptied first. False when the entry stays.
bool take(int dirfd, const std::string& name, const std::string& shown, std::uint64_t device, bool may_enter,
          std::vector<std::string>& left, std::optional<Folder>& sub) {
  auto info = stat_at(dirfd, name.c_str());
  if (!info) {
    if (info.error() == ENOENT) return true;
    leave(left, shown, system_error_text(info.error()));
    return false;
  }
  if (crosses(*info, device)) {
    leave(left, shown, kOtherFileSystem);
    return false;
  }
  if (!S_ISDIR(info->stx_mode)) return unlink_one(dirfd, name, 0, shown, left);
  if (!may_enter) {
    leave(left, shown, kTooDeep);
    return false;
  }
  auto opened = enter(dirfd, name, identity_of(*info), shown);
  if (!opened) {
    leave(left, shown, opened.error());
    return false;
  }
  sub = std::move(*opened);
  return true;  // whether it goes is known once it is emptied
}

// The parent's handle again, through the child's "..", if it is still the same folder.
bool reopen(Folder& parent, int child_fd) {
  const int fd = ::openat(child_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  auto info = stat_at(fd, "");
  if (!info || identity_of(*info) != parent.identity) {
    ::close(fd);
    return false;
  }
  parent.fd = fd;
  return true;
}

void close_all(std::vector<Folder>& stack) {
  for (Folder& folder : stack)
    if (folder.fd >= 0) ::close(std::exchange(folder.fd, -1));
}

}  // namespace

std::expected<std::vector<std::string>, int> folder_names(int fd) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);  // closedir closes it; `fd` stays open
  if (own < 0) return std::unexpected(errno);
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    const int error = errno;
    ::close(own);
    return std::unexpected(error);
  }
  std::vector<std::string> names;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  if (error != 0) return std::unexpected(error);
  return names;
}

bool remove_tree(int parent_fd, const std::string& name, std::uint64_t device, const std::string& shown_parent,
                 std::vector<std::string>& left, const TreeLimits& limits) {
  std::optional<Folder> top;
  if (!take(parent_fd, name, shown_parent + "/" + name, device, limits.max_depth > 0, left, top)) return false;
  if (!top) return true;
  std::vector<Folder> stack;
  stack.push_back(std::move(*top));
  for (;;) {
    Folder& current = stack.back();
    if (current.next < current.names.size()) {
      const std::string child = current.names[current.next++];
      std::optional<Folder> sub;
      if (!take(current.fd, child, current.shown + "/" + child, device, stack.size() < limits.max_depth, left, sub))
        current.whole = false;
      if (sub) {
        stack.push_back(std::move(*sub));  // `current` is not used past this point
        if (stack.size() > limits.max_open_folders) {
          Folder& far = stack[stack.size() - 1 - limits.max_open_folders];
          ::close(std::exchange(far.fd, -1));
        }
      }
      continue;
    }

    // Every entry of the folder handled: remove it from its parent if nothing of it stayed.
    Folder done = std::move(stack.back());
    stack.pop_back();
    if (!stack.empty() && stack.back().fd < 0 && !reopen(stack.back(), done.fd)) {
      ::close(done.fd);
      leave(left, stack.back().shown, kChanged);
      close_all(stack);
      return false;
    }
    ::close(done.fd);
    const int parent = stack.empty() ? parent_fd : stack.back().fd;
    const bool gone = done.whole && unlink_one(parent, done.name, AT_REMOVEDIR, done.shown, left);
    if (stack.empty()) return gone;
    if (!gone) stack.back().whole = false;
  }
}

}  // namespace tallowmere::platform
