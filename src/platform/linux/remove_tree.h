#pragma once
// Deleting a tree for good through folder handles: never through a link, never
// into another file system, and on past whatever cannot be deleted.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tallowmere::platform {

// Why a mount point or a file of another file system was left where it is.
inline constexpr const char* kOtherFileSystem = "位于另一个文件系统或挂载点, 未进入";

struct TreeLimits {
  std::size_t max_depth = 4096;       // folders nested deeper are left alone
  std::size_t max_open_folders = 32;  // handles held at once; an ancestor is reopened through ".."
};

// Deletes the entry `name` of the folder `parent_fd` with everything it holds.
// A link is deleted itself. Nothing whose device differs from `device`, and no
// mount root (a bind mount of the same device), is entered or deleted. What
// stays is added to `left` as "<shown_parent>/…: why". True when `name` is gone.
bool remove_tree(int parent_fd, const std::string& name, std::uint64_t device, const std::string& shown_parent,
                 std::vector<std::string>& left, const TreeLimits& limits = {});

// The names in the folder `fd` (opened for reading), "." and ".." left out; the error is errno.
std::expected<std::vector<std::string>, int> folder_names(int fd);

}  // namespace tallowmere::platform
