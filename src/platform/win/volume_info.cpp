/*
 * Reads a volume root's label and file-system name from GetVolumeInformationW into two fixed wide
 * buffers and converts them to UTF-8, with empty strings on failure. It also tests whether a
 * file-system name is NTFS, folding only ASCII capitals.
 */
#include "platform/win/volume_info.h"

#include <windows.h>

#include <array>

#include "platform/win/wide.h"

namespace tallowmere::platform {
namespace {

constexpr std::size_t kVolumeNameUnits = 64;
constexpr std::size_t kFileSystemNameUnits = MAX_PATH + 1;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

VolumeFacts volume_facts(const std::wstring& root) {
  std::array<wchar_t, kVolumeNameUnits> label{};
  std::array<wchar_t, kFileSystemNameUnits> file_system{};
  // Restores the thread's previous error mode when the function returns, on both paths.
  const NoDiskPrompts quiet;
  if (!::GetVolumeInformationW(root.c_str(), label.data(), static_cast<DWORD>(label.size()), nullptr, nullptr, nullptr,
                               file_system.data(), static_cast<DWORD>(file_system.size())))
    return {};
  // Surrogate pairs in a label become their character rather than U+0000 each.
  return {from_wide(label.data()), from_wide(file_system.data())};
}

bool is_ntfs_file_system(std::string_view name) {
  constexpr std::string_view kNtfs = "ntfs";
  // Unequal lengths fail at once, so "NTFS5" or "NTF" never reach the letter loop.
  if (name.size() != kNtfs.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (ascii_lower(name[i]) != kNtfs[i]) return false;
  return true;
}

}  // namespace tallowmere::platform
