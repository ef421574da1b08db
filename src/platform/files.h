#pragma once
// Writing files so that a crash, a full disk or a second process never leaves
// a cut file, and folders that only the current user can use.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/owned_handle.h"

namespace tallowmere::platform {

enum class FileAccess {
  owner_only,  // 0600: the program's own records and exports
  usual,       // what the user's umask allows: files the user saves for others to read
};

// Writes `bytes` to a new, uniquely named file in the folder of `path`, flushes
// it to the disk, renames it over `path` and flushes the folder. Readers see the
// old file or the new one, never a part. A link at `path` is replaced, not
// followed. On failure the old file stays and no temporary file is left; the
// error is the system's text.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              FileAccess access);

// An advisory lock that other processes taking the same lock wait for; held
// until destroyed. The lock file is created (0600) when missing and never
// removed: removing it would let two holders lock two different files.
class FileLock {
 public:
  static std::expected<FileLock, std::string> acquire(const std::filesystem::path& lock_file);
  // The same without waiting: an error when another holder has it.
  static std::expected<FileLock, std::string> try_acquire(const std::filesystem::path& lock_file);

  FileLock(FileLock&& other) noexcept = default;
  FileLock& operator=(FileLock&& other) noexcept = default;

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  OwnedHandle handle_;
};

// Opens `path` for appending bytes, creating it when missing; the handle is
// not inherited by programs we start. nullptr on failure, with errno set.
std::FILE* open_for_append(const std::filesystem::path& path);
// Opens `path` for reading bytes, likewise not inherited; nullptr on failure, with errno set.
std::FILE* open_for_reading(const std::filesystem::path& path);

// Makes `folder` (its parent must exist) a folder that only the current user
// can enter: created with mode 0700 when missing; refused with a clear text
// when it is a link, not a folder, or owned by another user; its mode is set
// back to 0700 when it is ours but open to others.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder);

// Whether `folder`, which we did not make, is already one only the current user
// can use: a folder, not a link, the user's own, closed to everyone else. It is
// only looked at, never changed; the error says why it is not.
std::expected<void, std::string> check_private_folder(const std::filesystem::path& folder);

}  // namespace tallowmere::platform
