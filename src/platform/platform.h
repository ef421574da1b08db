#pragma once
// The operating system, behind one small interface. Only the files under
// platform/<os>/ include system headers; everything else calls these.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere::platform {

// "/" on Linux, "\" on Windows.
extern const char kPathSeparator;

// ---- environment and folders ----------------------------------------------
std::optional<std::string> env(const char* name);
std::optional<std::filesystem::path> home_dir();
// Where per-user configuration lives (roaming application data on Windows).
std::optional<std::filesystem::path> roaming_app_data_dir();
// Where per-user data lives (local application data on Windows).
std::optional<std::filesystem::path> local_app_data_dir();
std::filesystem::path temp_dir();
// Where saved files go by default: XDG_DOWNLOAD_DIR (the environment, then
// user-dirs.dirs), else ~/Downloads, else home; only folders that exist count.
std::optional<std::filesystem::path> download_dir();
std::optional<std::filesystem::path> executable_path();

// ---- trash -------------------------------------------------------------------
// What the system said when a trash operation failed: its code and its text.
struct TrashFailure {
  int code = 0;
  std::string text;
  // What emptying the trash left behind, each as "path: why"; empty for other failures.
  std::vector<std::string> left;
};
// Moving into the trash acts on what a scan saw: platform/folder_handle.h.
// The folder that holds the home trash's files themselves (…/Trash/files), when known.
std::optional<std::filesystem::path> trash_files_dir();
// Every trash of the user, measured and emptied: platform/trash.h.
// Whether the folder `real_folder` (links resolved) belongs to the current (effective) user.
bool is_own_folder(const std::string& real_folder);
// Whether `real_folder` (links resolved) is one of the system's own folders or lies in
// one: where a cleaning rule of the user's own must never point.
bool is_system_folder(const std::string& real_folder);

// ---- user and session ------------------------------------------------------
// "linux" or "windows": which system's words the page speaks (file manager, drive letters).
const char* system_name();
bool is_elevated();
// The user's own language settings say Chinese (the last fallback of the tray language).
bool user_ui_language_is_chinese();
// The desktop's colour scheme asks for light windows.
bool system_prefers_light();

// ---- opening things ----------------------------------------------------------
// Each starts a program without waiting for it; the error is the system's text.
// Only an address with a scheme and absolute paths are accepted (anything else,
// and text holding U+0000, is refused), so nothing reaches the opener as an option.
std::expected<void, std::string> open_url(const std::string& url);
std::expected<void, std::string> show_folder(const std::filesystem::path& folder);
std::expected<void, std::string> show_item(const std::filesystem::path& item);
// Opens a file with the desktop's default application for its type.
std::expected<void, std::string> open_file(const std::filesystem::path& file);

// Starts `argv` (searched on PATH) without a shell; the child is reaped in the background.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

// ---- file system -------------------------------------------------------------
// One folder's listing: names in one buffer, no allocation per item.
struct ListedItem {
  std::uint64_t size = 0;  // length in bytes (a folder's own, as the system reports it)
  std::uint64_t disk = 0;  // bytes allocated on the disk
  std::uint32_t name_offset = 0;
  std::uint16_t name_length = 0;
  bool is_dir = false;
};
// A file with more than one name, by the system's identity of the file: every
// name but the first a walk meets counts nothing.
struct LinkedItem {
  std::uint32_t item = 0;  // position in Listing::items
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
// Which folder a listing read, as the system identifies it: two paths that
// reach the same folder give the same identity.
struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};
struct Listing {
  std::string names;
  std::vector<ListedItem> items;
  std::optional<FolderIdentity> folder;  // of the folder actually opened, when the lister knows it
  // The folder's own length and allocation, where the lister learns them (a
  // walk's root has no parent listing to give them); also for a folder it
  // could not open.
  std::optional<std::uint64_t> folder_size;
  std::optional<std::uint64_t> folder_disk;
  std::vector<LinkedItem> links;
  // Names in the folder whose details could not be read (not those gone meanwhile).
  std::vector<std::string> unreadable;
  void clear() {
    names.clear();
    items.clear();
    folder.reset();
    folder_size.reset();
    folder_disk.reset();
    links.clear();
    unreadable.clear();
  }
  std::string_view name(const ListedItem& item) const { return std::string_view(names).substr(item.name_offset, item.name_length); }
};

// Lists `folder` in the order the system reports. Skips "." and ".."; a folder
// that is a mount root (or a reparse point on Windows) is left out entirely;
// a symbolic link is a file with its own size and is never followed; names
// that are not valid UTF-8 get U+FFFD. False when the folder cannot be opened;
// a listing that fails midway keeps what it read. `out.folder` is the opened
// folder's identity, read from the open handle, so it names what was listed
// even when `folder` is not the path it seems (a cut or rebound path).
bool list_directory(const std::string& folder, Listing& out);

// A new walk begins: the lister measures again how best to read the items'
// details (what was fastest on the last walk may not be now, with the disk's
// cache filled or emptied since).
void begin_listing_run();

// Bytes this process has caused to be read from storage so far (what the cache
// did not hold); nullopt where the system does not say.
std::optional<std::uint64_t> storage_bytes_read();

// Processor time used by all of this process's threads so far, user and system,
// in seconds. (std::clock is not that everywhere: on Windows it is wall time.)
double process_cpu_seconds();

struct VolumeSpace {
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;  // available to the caller
  // In use, where the system counts it apart from the free space: on Linux the
  // blocks not free, as df says (those reserved for root are neither used nor
  // available). Unset, what is not available is in use (Windows).
  std::optional<std::uint64_t> used_bytes = std::nullopt;
};
// The bytes in use on the volume: used_bytes, else total less available.
inline std::uint64_t volume_used_bytes(const VolumeSpace& space) {
  if (space.used_bytes) return *space.used_bytes;
  return space.total_bytes > space.free_bytes ? space.total_bytes - space.free_bytes : 0;
}

// Space of the volume holding `path`; nullopt when the query fails.
std::optional<VolumeSpace> volume_space(const std::string& path);

// Drive types, numbered as Windows numbers them: the page and the configuration use these numbers.
inline constexpr std::uint32_t kDriveRemovable = 2;
inline constexpr std::uint32_t kDriveFixed = 3;
inline constexpr std::uint32_t kDriveNetwork = 4;
inline constexpr std::uint32_t kDriveOptical = 5;
inline constexpr std::uint32_t kDriveRam = 6;

// A mounted volume as the drive list shows it.
struct MountedVolume {
  std::string mount_point;
  std::string fs_type;
  std::string source;
  std::uint32_t drive_type = kDriveFixed;
  std::string label;
  bool is_ntfs = false;  // NTFS, whichever driver mounts it (network volumes: never asked)
};
// The volumes worth scanning, sorted by mount point, each mount point once;
// pseudo file systems and everything under /proc, /sys, /dev and /run left out.
std::vector<MountedVolume> mounted_volumes();

// ---- auto-start ----------------------------------------------------------------
std::expected<void, std::string> set_autostart(bool enabled, const std::filesystem::path& executable);
std::optional<std::filesystem::path> autostart_entry_path();

// ---- process -------------------------------------------------------------------
std::string system_error_text(int code);
bool stderr_is_terminal();
std::string random_hex(std::size_t bytes);

// The console shows what the program prints as UTF-8 (on Windows the console's
// output code page is set; Linux consoles take the bytes as they are). First in main.
void use_utf8_console_output();

// Must run first in main, before any thread exists, so that console signals
// reach only the thread that waits for them.
void block_console_signals();
// One thread waits for console signals and calls `on_signal` for each.
std::expected<void, std::string> start_console_signal_thread(std::function<void()> on_signal);
[[noreturn]] void exit_process(int code);
void set_thread_name(const char* name);

// Lowers the calling thread to background priority for disk and processor: the
// idle I/O class and nice 19 on Linux, which threads it starts afterwards
// inherit; background mode on Windows (this thread only). For work nobody waits
// for, such as scheduled scans. The error is the system's text.
std::expected<void, std::string> enter_background_priority();

// A secret kept in a file of its own (a bearer token): the file's text, refused
// when it is not a regular file of the current user's (or root's) or when other
// users may read or change it, so a secret nobody guards is never trusted.
std::expected<std::string, std::string> read_secret_file(const std::filesystem::path& path);

}  // namespace tallowmere::platform

// ---- raw NTFS volumes (the table reader's source) ------------------------------
namespace tallowmere::mft {
class VolumeSource;
}

namespace tallowmere::platform {

// True for the root of a mounted NTFS volume, and for an NTFS block device or
// image file given directly; false for everything else, a folder below a mount
// root included (the table describes the whole volume, not one folder).
bool is_ntfs_volume(const std::string& path);

// True when `path` is a block device or a regular file, which a scan reads as
// a volume of its own rather than a folder.
bool is_volume_file(const std::string& path);

// Opens the volume behind `root` (a mount root, or a device or image file)
// read-only; nullptr when it cannot be opened.
std::unique_ptr<mft::VolumeSource> open_volume(const std::string& root);

}  // namespace tallowmere::platform
