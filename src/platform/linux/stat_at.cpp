#include "platform/linux/stat_at.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace tallowmere::platform {

std::expected<struct statx, int> stat_at(int dirfd, const char* name) {
  struct statx info{};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
  // Owner and times as well: the cleaner weighs whose an entry is and when it changed.
  constexpr unsigned kWanted = STATX_TYPE | STATX_INO | STATX_UID | STATX_MTIME | STATX_CTIME;
  if (::statx(dirfd, name, flags, kWanted, &info) != 0) return std::unexpected(errno);
  return info;
}

FileIdentity identity_of(const struct statx& info) {
  FileType type = FileType::other;
  if (S_ISREG(info.stx_mode)) type = FileType::regular;
  else if (S_ISDIR(info.stx_mode)) type = FileType::directory;
  else if (S_ISLNK(info.stx_mode)) type = FileType::link;
  return {makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino, type};
}

bool is_mount_root(const struct statx& info) {
  return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

bool crosses(const struct statx& info, std::uint64_t device) {
  return identity_of(info).device != device || is_mount_root(info);
}

}  // namespace tallowmere::platform
