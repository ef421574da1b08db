#include "platform/input_file.h"

#include <windows.h>

#include "platform/win/handles.h"
#include "platform/win/wide.h"

namespace tallowmere::platform {
namespace {

constexpr std::size_t kLargestRead = 1u << 30;

std::optional<std::size_t> read_into(HANDLE file, std::span<std::byte> buffer, OVERLAPPED* at) {
  DWORD done = 0;
  const DWORD asked = static_cast<DWORD>(std::min(buffer.size(), kLargestRead));
  if (::ReadFile(file, buffer.data(), asked, &done, at)) return done;
  // A positioned read past the end answers this instead of 0 bytes.
  if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
  return std::nullopt;
}

}  // namespace

std::optional<InputFile> InputFile::open(const std::string& path, bool sequential) {
  // Others may go on reading, writing or even deleting the file; a folder does not open here.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (sequential ? FILE_FLAG_SEQUENTIAL_SCAN : 0);
  const HANDLE file = ::CreateFileW(system_path(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  return InputFile(reinterpret_cast<std::intptr_t>(file));
}

std::optional<std::size_t> InputFile::read(std::span<std::byte> buffer) {
  return read_into(native(handle_), buffer, nullptr);
}

std::optional<std::size_t> InputFile::read_at(std::uint64_t offset, std::span<std::byte> buffer) {
  // A positioned read moves the file pointer of a synchronous handle; it is put back.
  LARGE_INTEGER current{};
  if (!::SetFilePointerEx(native(handle_), LARGE_INTEGER{}, &current, FILE_CURRENT)) return std::nullopt;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const auto read = read_into(native(handle_), buffer, &at);
  if (!::SetFilePointerEx(native(handle_), current, nullptr, FILE_BEGIN)) return std::nullopt;
  return read;
}

}  // namespace tallowmere::platform
