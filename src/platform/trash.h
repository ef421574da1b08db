#pragma once
// Every trash of the user, across the mounted volumes: what the cleaner
// measures and empties as "the recycle bins of all drives", and whether a
// folder's entries can be moved into a trash at all.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tallowmere::platform {

// The `files` folders of the user's trashes, each once: the home trash's, then
// on each of `volumes` those of $topdir/.Trash/$uid (only where .Trash is a
// sticky folder, not a link) and $topdir/.Trash-$uid, where they are folders
// of the user's own, not links. Network volumes are left out: who owns a user
// id there is not known here.
std::vector<std::filesystem::path> trash_files_dirs(const std::vector<MountedVolume>& volumes);

// Deletes everything in those trashes for good: each file, then its record,
// never past a link and never into another file system (mount points inside
// are left, and listed). Nothing to delete is success; whatever cannot be
// deleted, in any of them, is listed in the failure while the rest still goes.
std::expected<void, TrashFailure> empty_trashes(const std::vector<MountedVolume>& volumes);

// Whether entries of the folder `real_folder` (reached without links) can be
// moved into a trash by this process: it may write and search the folder, and
// the folder lies on the volume of the home trash, where the move is a rename.
// (The trash of another volume is not offered: the system's trash refuses
// system volumes and memory file systems, and cleaning never copies.)
bool can_trash_from(const std::string& real_folder);

}  // namespace tallowmere::platform
