#include "platform/platform.h"

#include <fstream>
#include <iterator>

namespace tallowmere::platform {

// Windows files inherit their folder's access list; the data folder is the
// user's own, so the file is read as it is.
std::expected<std::string, std::string> read_secret_file(const std::filesystem::path& path) {
  const std::string shown = path.string();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::unexpected(shown + ": not a regular file");
  if (std::filesystem::file_size(path, ec) > 4096) return std::unexpected(shown + ": larger than 4096 bytes");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(shown + ": cannot be opened");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tallowmere::platform
