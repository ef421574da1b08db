#pragma once
// One place for asking the system what a folder entry is, relative to a folder
// handle and without following a link.
#include <sys/stat.h>

#include <cstdint>
#include <expected>

#include "platform/folder_handle.h"

namespace tallowmere::platform {

// statx of `name` inside the folder `dirfd` ("" for `dirfd` itself), a link
// looked at rather than followed; the error is errno.
std::expected<struct statx, int> stat_at(int dirfd, const char* name);

FileIdentity identity_of(const struct statx& info);

// The root of a mount: a bind mount of a folder on the same device shows only here.
bool is_mount_root(const struct statx& info);

// On a device other than `device`, or the root of a mount: beyond the file system being worked in.
bool crosses(const struct statx& info, std::uint64_t device);

}  // namespace tallowmere::platform
