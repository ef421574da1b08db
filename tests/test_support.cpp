#include "test_support.h"

#include <fstream>
#include <sstream>

#include "log/log.h"
#include "platform/platform.h"
#include "util/path.h"

namespace tallowmere::test {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

ScratchDir::ScratchDir() {
  const auto temp = std::filesystem::temp_directory_path();
  // create_directory answers false for a name that exists: then another is drawn.
  do root_ = temp / ("tallowmere-test-" + platform::random_hex(6));
  while (!std::filesystem::create_directory(root_));
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::vector<std::filesystem::path> files_starting_with(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (utf8_from_path(entry.path().filename()).starts_with(prefix)) found.push_back(entry.path());
  return found;
}

std::vector<std::string> log_lines(const std::filesystem::path& folder) {
  log::flush_log();
  std::vector<std::string> lines;
  for (const auto& file : files_starting_with(folder, "tallowmere.log.")) {
    std::istringstream in(read_text(file));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // After the time stamp ("...Z"), padded to the level's width.
      const std::size_t stamp_end = line.find("Z ");
      const std::size_t level = stamp_end == std::string::npos ? 0 : line.find_first_not_of(' ', stamp_end + 1);
      lines.push_back(level == std::string::npos ? std::string() : line.substr(level));
    }
  }
  return lines;
}

TreeCounts make_tree(const std::filesystem::path& root, int folders, int files_per_folder) {
  TreeCounts counts;
  std::filesystem::create_directories(root);
  for (int d = 0; d < folders; ++d) {
    // Two levels, so the tree has depth.
    const auto folder = root / ("group" + std::to_string(d % 7)) / ("folder" + std::to_string(d));
    std::filesystem::create_directories(folder);
    for (int f = 0; f < files_per_folder; ++f) {
      const std::size_t size = static_cast<std::size_t>((d * 131 + f * 17) % 5000);
      write_text(folder / ("file" + std::to_string(f) + ".bin"), std::string(size, 'x'));
      counts.files += 1;
      counts.bytes += size;
    }
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_directory()) counts.folders += 1;
  return counts;
}

}  // namespace tallowmere::test
