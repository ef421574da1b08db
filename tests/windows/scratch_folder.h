#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// afterwards, and small file helpers; paths are wide, as the system's are.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "util/path.h"

namespace tallowmere::test {

class ScratchFolder {
 public:
  ScratchFolder() : path_(platform::temp_dir() / ("tallowmere-test-" + platform::random_hex(6))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    // Prefixed, so names with a trailing dot or space (which the plain form cannot reach) go too.
    std::filesystem::remove_all(L"\\\\?\\" + path_.native(), ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as the program's UTF-8 text.
  std::string text() const { return utf8_from_path(path_); }
  // `utf8_name` may hold "\\": a path below the folder. (A std::filesystem::path made
  // from a narrow string would read it in the ANSI code page.)
  std::filesystem::path operator/(std::string_view utf8_name) const { return path_ / path_from_utf8(utf8_name); }

 private:
  std::filesystem::path path_;
};

// Running under Wine rather than on Windows.
inline bool under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A file of this checkout, named by its Linux path: Wine shows the Linux root as Z:.
inline std::filesystem::path checkout_file(std::string_view linux_path) {
  std::string text = linux_path.starts_with('/') ? "Z:" + std::string(linux_path) : std::string(linux_path);
  for (char& c : text)
    if (c == '/') c = '\\';
  return path_from_utf8(text);
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tallowmere::test
