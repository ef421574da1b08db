// Weighing an entry for cleaning: whose it is, whether it is made only of
// plain files, and when it last changed. Nothing is followed through a link; a
// folder is looked through whole, depth first, each level held open without
// delete sharing so that no folder on the way can be swapped meanwhile.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/folder_handle.h"
#include "platform/win/file_info.h"
#include "platform/win/folder_path.h"
#include "platform/win/handles.h"
#include "platform/win/wide.h"

namespace tallowmere::platform {
namespace {

// Deeper folders are not looked through, and so not offered: each level holds a handle.
constexpr std::size_t kMaxDepth = 128;
constexpr DWORD kWeighAccess = FILE_READ_ATTRIBUTES | READ_CONTROL;

struct Level {
  OwnedHandle handle;
  std::wstring path;
  std::vector<std::wstring> names;
  std::size_t next = 0;
};

class Weighing {
 public:
  explicit Weighing(EntryFacts& facts) : facts_(facts) {}

  void add(HANDLE handle, const HandleFacts& facts) {
    const FileType type = facts.identity.type;
    facts_.plain = facts_.plain && (type == FileType::regular || type == FileType::directory || type == FileType::link);
    facts_.ours = facts_.ours && owned_by_current_user(handle);
    facts_.last_change = std::max(facts_.last_change, facts.last_change);
  }
  // Once anything of it is another user's or not plain, the rest cannot change the answer.
  bool settled() const { return !facts_.ours || !facts_.plain; }
  void unknown() { facts_.plain = false; }

 private:
  EntryFacts& facts_;
};

// The names in `folder`, "." and ".." left out; nullopt when it cannot be listed.
std::optional<std::vector<std::wstring>> folder_names(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  const HANDLE find = ::FindFirstFileExW(join_wide(folder, L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<std::wstring> names;
  do {
    const std::wstring name(data.cFileName);
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(find, &data));
  const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(find);
  if (!complete) return std::nullopt;
  return names;
}

// The folder at `path`, held and listed, if it is still `expected`.
bool enter(const std::wstring& path, const FileIdentity& expected, std::vector<Level>& stack) {
  OwnedHandle held = open_entry(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!is_open(held)) return false;
  auto facts = facts_of(native(held));
  if (!facts || facts->identity != expected) return false;
  auto names = folder_names(path);
  if (!names) return false;
  stack.push_back({std::move(held), path, std::move(*names), 0});
  return true;
}

}  // namespace

std::expected<EntryFacts, int> FolderHandle::facts(std::string_view name) const {
  auto checked = entry(name);  // refuses anything but one plain name
  if (!checked) return std::unexpected(checked.error());
  const auto folder = final_path(native(handle_));
  if (!folder) return std::unexpected(static_cast<int>(::GetLastError()));
  const std::wstring path = join_wide(*folder, to_wide(name));
  const OwnedHandle opened = open_entry(path, kWeighAccess);
  if (!is_open(opened)) return std::unexpected(static_cast<int>(::GetLastError()));
  auto info = facts_of(native(opened));
  if (!info) return std::unexpected(static_cast<int>(info.error()));
  EntryFacts facts{info->identity, true, true, 0};
  Weighing weighing(facts);
  weighing.add(native(opened), *info);
  if (info->identity.type != FileType::directory || weighing.settled()) return facts;

  std::vector<Level> stack;
  if (!enter(path, facts.identity, stack)) weighing.unknown();
  while (!stack.empty() && !weighing.settled()) {
    Level& level = stack.back();
    if (level.next == level.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::wstring child = join_wide(level.path, level.names[level.next++]);
    const OwnedHandle child_handle = open_entry(child, kWeighAccess);
    if (!is_open(child_handle)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) weighing.unknown();  // gone meanwhile is no harm
      continue;
    }
    auto child_info = facts_of(native(child_handle));
    if (!child_info) {
      weighing.unknown();
      continue;
    }
    weighing.add(native(child_handle), *child_info);
    if (child_info->identity.type != FileType::directory || weighing.settled()) continue;
    if (stack.size() >= kMaxDepth || !enter(child, child_info->identity, stack)) weighing.unknown();
  }
  return facts;
}

}  // namespace tallowmere::platform
