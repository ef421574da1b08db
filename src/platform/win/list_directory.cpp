// Folder listing through GetFileInformationByHandleEx on the folder's own
// handle: names, attributes, lengths and allocation sizes come with the listing
// in large batches, so no item is opened. (The finding functions give no
// allocation size.) A file's link count is not in a listing: the Windows walk
// counts each name of a hard-linked file.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <memory>

#include "platform/platform.h"
#include "platform/win/file_info.h"
#include "platform/win/handles.h"
#include "platform/win/volume_info.h"
#include "platform/win/wide.h"
#include "util/utf16.h"

namespace tallowmere::platform {
namespace {

constexpr std::size_t kListingBuffer = 64 * 1024;

bool is_dot_or_dot_dot(const wchar_t* name, std::size_t units) {
  return (units == 1 && name[0] == L'.') || (units == 2 && name[0] == L'.' && name[1] == L'.');
}

void add_item(Listing& out, const FILE_ID_BOTH_DIR_INFO& info, std::size_t units) {
  const bool is_dir = info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  const auto offset = static_cast<std::uint32_t>(out.names.size());
  append_utf16le_as_utf8(out.names, reinterpret_cast<const std::uint8_t*>(info.FileName), units);
  const std::uint64_t size = is_dir ? 0 : static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
  const auto disk = static_cast<std::uint64_t>(info.AllocationSize.QuadPart);
  out.items.push_back({size, disk, offset, static_cast<std::uint16_t>(out.names.size() - offset), is_dir});
}

// The folder, held while its names are read: its identity and its listing come
// from this handle. It shares everything: a scan must not make another
// program's delete or rename of the folder fail. (The walk only uses the
// identity to enter no folder twice, which on Windows, with reparse-point
// folders left out, cannot happen anyway.)
OwnedHandle hold_folder(const std::wstring& path) {
  return own(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

struct alignas(8) ListingBuffer {
  unsigned char bytes[kListingBuffer];
};

}  // namespace

bool list_directory(const std::string& folder, Listing& out) {
  out.clear();
  const NoDiskPrompts quiet;  // a removable drive may have lost its medium
  const OwnedHandle held = hold_folder(system_path(folder));
  if (!is_open(held)) return false;
  if (auto facts = facts_of(native(held))) {
    // A file opened as a folder (the backup flag opens either) has no listing.
    if (facts->identity.type != FileType::directory) {
      ::SetLastError(ERROR_DIRECTORY);
      return false;
    }
    out.folder = FolderIdentity{facts->identity.device, facts->identity.inode};
  }
  // Per call, not per thread: MinGW's thread_local destructors run after the
  // thread's storage is gone.
  const auto buffer = std::make_unique<ListingBuffer>();
  FILE_INFO_BY_HANDLE_CLASS batch = FileIdBothDirectoryRestartInfo;
  // Ends at the end, or at a failure midway: what was read so far stands. A
  // first batch that fails for another reason than the end is a failure.
  for (bool first = true;; first = false) {
    if (!::GetFileInformationByHandleEx(native(held), batch, buffer->bytes, kListingBuffer))
      return !first || ::GetLastError() == ERROR_NO_MORE_FILES;
    batch = FileIdBothDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto& info = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer->bytes + at);
      const std::size_t units = info.FileNameLength / sizeof(wchar_t);
      const DWORD attributes = info.FileAttributes;
      // Junctions, mount points and folder links are neither listed nor entered.
      const bool skipped = is_dot_or_dot_dot(info.FileName, units) ||
                           ((attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT));
      if (!skipped) add_item(out, info, units);
      if (info.NextEntryOffset == 0 || at + info.NextEntryOffset >= kListingBuffer) break;
      at += info.NextEntryOffset;
    }
  }
}

// The listing has one way of reading items' details here, so a new walk has
// nothing to measure again.
void begin_listing_run() {}

}  // namespace tallowmere::platform
