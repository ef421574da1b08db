#pragma once
// Folders reached through a handle rather than a path. The cleaner acts only on
// what its scan saw: a folder is opened one component at a time without
// following a link, and what lies in it is looked at relative to that handle,
// so a path changed after the scan (a folder swapped for a link, a file
// replaced by another) cannot redirect the act to something else.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/owned_handle.h"
#include "platform/platform.h"

namespace tallowmere::platform {

enum class FileType : std::uint8_t { regular, directory, link, other };

// What tells one file from another. The type belongs to it because a freed
// inode number is soon given to a new file, a link made in its place included.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  FileType type = FileType::other;
  bool operator==(const FileIdentity&) const = default;
};

// What the cleaner weighs before it offers an entry, looked at without
// following a link; for a folder, over everything it holds as well.
struct EntryFacts {
  FileIdentity identity;
  bool ours = false;             // belongs to the current (effective) user, all of it
  bool plain = false;            // only files, folders and links: no socket, pipe or device, no mount inside
  std::int64_t last_change = 0;  // seconds since 1970: the latest change of content or status
};

class FolderHandle {
 public:
  // Opens the absolute `path` one component at a time and follows no link on
  // the way; "." and ".." components are refused. The error is the system's
  // code: a link or a file where a folder should be gives ENOTDIR or ELOOP.
  static std::expected<FolderHandle, int> open(const std::string& path);

  FolderHandle(FolderHandle&& other) noexcept = default;
  FolderHandle& operator=(FolderHandle&& other) noexcept = default;

  const FileIdentity& identity() const { return identity_; }
  // The entry `name` (one component) as it is now; a link is looked at, never followed.
  std::expected<FileIdentity, int> entry(std::string_view name) const;
  // The entry `name` weighed for cleaning. A folder nested too deep to look
  // through whole counts as not plain.
  std::expected<EntryFacts, int> facts(std::string_view name) const;

 private:
  FolderHandle(std::intptr_t handle, FileIdentity identity) : handle_(handle), identity_(identity) {}
  OwnedHandle handle_;
  FileIdentity identity_;
};

// `folder` with every link on its way resolved, as the system reaches it now.
std::optional<std::string> real_path(const std::string& folder);

// An entry as a scan saw it: the real path of its folder, its name there, and
// what both were.
struct SeenEntry {
  std::string folder;
  std::string name;
  FileIdentity folder_identity;
  FileIdentity identity;
};

struct CheckedMoveFailure {
  bool changed = false;  // folder or entry is no longer the one seen: nothing was moved
  TrashFailure failure;  // otherwise what the system said
};

// Moves the seen entry (a link itself, never its target) to the user's trash,
// from where it can be restored — but only when its folder, reached without a
// link, and the entry in it are still the files that were seen, and, when
// `still_wanted` is given, the entry as it is now still passes it.
std::expected<void, CheckedMoveFailure> move_to_trash_if_unchanged(
    const SeenEntry& seen, const std::function<bool(const EntryFacts&)>& still_wanted = {});

}  // namespace tallowmere::platform
