// Folder listing through FindFirstFileExW: names, attributes and sizes come
// with the listing, so no item is opened. The basic information level leaves
// out the short 8.3 names, and the large fetch asks for bigger batches.
#include <windows.h>

#include <cstdint>
#include <cwchar>

#include "platform/platform.h"
#include "platform/win/file_info.h"
#include "platform/win/handles.h"
#include "platform/win/volume_info.h"
#include "platform/win/wide.h"
#include "util/utf16.h"

namespace tallowmere::platform {
namespace {

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool is_dot_or_dot_dot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

void add_item(Listing& out, const WIN32_FIND_DATAW& data) {
  const bool is_dir = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  const auto offset = static_cast<std::uint32_t>(out.names.size());
  const std::size_t units = ::wcsnlen(data.cFileName, MAX_PATH);
  append_utf16le_as_utf8(out.names, reinterpret_cast<const std::uint8_t*>(data.cFileName), units);
  const std::uint64_t size = is_dir ? 0 : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  out.items.push_back({size, offset, static_cast<std::uint16_t>(out.names.size() - offset), is_dir});
}

// The folder's identity, read from a handle held while its names are read. It
// shares everything: a scan must not make another program's delete or rename
// of the folder fail. (The walk only uses the identity to enter no folder
// twice, which on Windows, with reparse-point folders left out, cannot happen
// anyway.)
OwnedHandle hold_folder(const std::wstring& path) {
  return own(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

bool list_directory(const std::string& folder, Listing& out) {
  out.clear();
  const NoDiskPrompts quiet;  // a removable drive may have lost its medium
  std::wstring path = system_path(folder);
  const OwnedHandle held = hold_folder(path);
  if (is_open(held)) {
    if (auto facts = facts_of(native(held))) out.folder = FolderIdentity{facts->identity.device, facts->identity.inode};
  }
  if (path.empty() || path.back() != L'\\') path += L'\\';
  path += L'*';
  WIN32_FIND_DATAW data;
  FindHandle find(::FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH));
  if (!find.is_open()) return false;
  do {
    if (is_dot_or_dot_dot(data.cFileName)) continue;
    // Junctions, mount points and folder links are neither listed nor entered.
    const DWORD attributes = data.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    add_item(out, data);
  } while (::FindNextFileW(find.get(), &data));
  return true;  // the end, or a failure midway: what was read so far stands
}

// The listing has one way of reading items' details here, so a new walk has
// nothing to measure again.
void begin_listing_run() {}

}  // namespace tallowmere::platform
