#pragma once
// Whether a mount is NTFS (Linux only): the one rule the drive list and the
// table reader's check share.

#include "platform/linux/mountinfo.h"

namespace tallowmere::platform::linux_mounts {

// ntfs and ntfs3 mounts are; ntfs-3g mounts show as fuse or fuseblk, so for
// those the source decides: its boot sector when readable, else udev's record.
bool is_ntfs_mount(const MountLine& mount);

}  // namespace tallowmere::platform::linux_mounts
