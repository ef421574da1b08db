// Weighing an entry for cleaning: whose it is, whether it is made only of
// plain files, and when it last changed, through folder handles and without
// following links; a folder is looked through whole, depth first.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/folder_handle.h"
#include "platform/linux/remove_tree.h"
#include "platform/linux/stat_at.h"

namespace tallowmere::platform {
namespace {

// Deeper folders are not looked through, and so not offered: each level holds a handle.
constexpr std::size_t kMaxDepth = 128;

struct Level {
  int fd = -1;
  std::vector<std::string> names;
  std::size_t next = 0;
};

class Weighing {
 public:
  explicit Weighing(EntryFacts& facts) : facts_(facts), user_(::geteuid()) {}

  void add(const struct statx& info) {
    facts_.ours = facts_.ours && info.stx_uid == user_;
    const bool plain_type = S_ISREG(info.stx_mode) || S_ISDIR(info.stx_mode) || S_ISLNK(info.stx_mode);
    facts_.plain = facts_.plain && plain_type;
    facts_.last_change = std::max({facts_.last_change, static_cast<std::int64_t>(info.stx_mtime.tv_sec),
                                   static_cast<std::int64_t>(info.stx_ctime.tv_sec)});
  }
  // Once anything of it is another user's or not plain, the rest cannot change the answer.
  bool settled() const { return !facts_.ours || !facts_.plain; }
  void unknown() { facts_.plain = false; }

 private:
  EntryFacts& facts_;
  uid_t user_;
};

// The folder `name` of `dirfd` opened for reading with its names, if it is still `expected`.
bool enter(int dirfd, const std::string& name, const FileIdentity& expected, std::vector<Level>& stack) {
  int fd;
  do fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  auto info = stat_at(fd, "");
  if (info && identity_of(*info) == expected) {
    if (auto names = folder_names(fd)) {
      stack.push_back({fd, std::move(*names), 0});
      return true;
    }
  }
  ::close(fd);
  return false;
}

}  // namespace

std::expected<EntryFacts, int> FolderHandle::facts(std::string_view name) const {
  auto checked = entry(name);  // refuses anything but one plain name
  if (!checked) return std::unexpected(checked.error());
  const std::string one(name);
  const int folder = static_cast<int>(handle_.get());
  auto info = stat_at(folder, one.c_str());
  if (!info) return std::unexpected(info.error());
  EntryFacts facts{identity_of(*info), true, true, 0};
  Weighing weighing(facts);
  weighing.add(*info);
  if (!S_ISDIR(info->stx_mode) || weighing.settled()) return facts;

  const std::uint64_t device = facts.identity.device;
  std::vector<Level> stack;
  if (is_mount_root(*info) || !enter(folder, one, facts.identity, stack)) weighing.unknown();
  while (!stack.empty() && !weighing.settled()) {
    Level& level = stack.back();
    if (level.next == level.names.size()) {
      ::close(level.fd);
      stack.pop_back();
      continue;
    }
    const std::string child = level.names[level.next++];
    auto child_info = stat_at(level.fd, child.c_str());
    if (!child_info) {
      if (child_info.error() != ENOENT) weighing.unknown();  // gone meanwhile is no harm
      continue;
    }
    weighing.add(*child_info);
    if (!S_ISDIR(child_info->stx_mode) || weighing.settled()) continue;
    if (crosses(*child_info, device) || stack.size() >= kMaxDepth ||
        !enter(level.fd, child, identity_of(*child_info), stack))
      weighing.unknown();
  }
  for (const Level& level : stack) ::close(level.fd);
  return facts;
}

}  // namespace tallowmere::platform
