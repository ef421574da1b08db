#pragma once
// A file opened for reading only, closed when it goes out of scope. The
// duplicate finder reads through it; nothing here can change a file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/owned_handle.h"

namespace tallowmere::platform {

class InputFile {
 public:
  // nullopt when the file cannot be opened. `sequential` tells the system the
  // whole file will be read front to back, so it can read further ahead.
  static std::optional<InputFile> open(const std::string& path, bool sequential = false);

  InputFile(InputFile&& other) noexcept = default;
  InputFile& operator=(InputFile&& other) noexcept = default;

  // Bytes read at the current position (0 at the end of the file), or nullopt
  // on a read error; an interrupted read is retried.
  std::optional<std::size_t> read(std::span<std::byte> buffer);
  // The same at a position from the file's start; the current position stays.
  std::optional<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer);
  // Fills the whole buffer from `offset`; false on a read error or an early end.
  bool read_exactly_at(std::uint64_t offset, std::span<std::byte> buffer) {
    std::size_t got = 0;
    while (got < buffer.size()) {
      const auto n = read_at(offset + got, buffer.subspan(got));
      if (!n || *n == 0) return false;
      got += *n;
    }
    return true;
  }

 private:
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}
  OwnedHandle handle_;
};

}  // namespace tallowmere::platform
