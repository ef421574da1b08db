#pragma once
// Helpers of the walk's suites: entries by relative path, small files, and a
// made-up tree behind the lister seam.

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_support.h"
#include "platform/platform.h"
#include "scan/walk.h"
#include "test_support.h"
#include "util/path.h"

namespace tallowmere::walk_support {

namespace fs = std::filesystem;

struct Seen {
  bool is_dir;
  std::uint64_t size;
  bool operator==(const Seen&) const = default;
};

// Entry indices by path relative to the root, the root as "".
inline std::map<std::string, std::size_t> index_by_path(const EntryList& entries) {
  std::map<std::uint64_t, std::size_t> index_of;
  for (std::size_t i = 0; i < entries.size(); ++i) index_of[entries[i].id] = i;
  std::map<std::string, std::size_t> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].id == kRootId) {
      out[""] = i;
      continue;
    }
    std::string path(entries.name(i));
    for (auto parent = entries[i].parent; parent != kRootId;) {
      const auto& up = entries[index_of.at(parent)];
      path = std::string(entries.name(up)) + "/" + path;
      parent = up.parent;
    }
    out[path] = i;
  }
  return out;
}

// Every entry but the root, by its path relative to the root ("sub/file"). A
// folder's own length depends on the file system: it shows as 0 here.
inline std::map<std::string, Seen> by_path(const EntryList& entries) {
  std::map<std::uint64_t, std::size_t> index_of;
  for (std::size_t i = 0; i < entries.size(); ++i) index_of[entries[i].id] = i;
  std::map<std::string, Seen> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].id == kRootId) continue;
    std::string path(entries.name(i));
    for (auto parent = entries[i].parent; parent != kRootId;) {
      const auto& up = entries[index_of.at(parent)];
      path = std::string(entries.name(up)) + "/" + path;
      parent = up.parent;
    }
    out[path] = {entries[i].is_dir(), entries[i].is_dir() ? 0 : entries[i].size};
  }
  return out;
}

inline void make_file(const fs::path& path, std::size_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// A folder as a walk's root: its path with the platform's separator after it.
inline std::string root_of(const test::ScratchDir& dir) {
  return utf8_from_path(dir.path()) + platform::kPathSeparator;
}

// Paths written with '/' as the platform writes them, and back.
inline std::string native(std::string path) {
  std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
  return path;
}
inline std::string generic(std::string path) {
  std::replace(path.begin(), path.end(), platform::kPathSeparator, '/');
  return path;
}

inline WalkOutcome walk(const std::string& root, WalkOptions options = {}) {
  std::atomic<bool> cancel{false};
  return walk_volume(root, cancel, {}, options);
}

// A made-up tree for the lister seam: folder path → its items in listing order.
struct FakeItem {
  std::string name;
  std::uint64_t size = 0;
  bool is_dir = false;
  std::uint64_t disk = 0;
  std::uint64_t inode = 0;  // not 0: one name of a file with several
};
using FakeTree = std::map<std::string, std::vector<FakeItem>>;

inline void fill_fake(const std::vector<FakeItem>& items, platform::Listing& out) {
  out.clear();
  for (const auto& item : items) {
    if (item.inode != 0) out.links.push_back({static_cast<std::uint32_t>(out.items.size()), 1, item.inode});
    out.items.push_back({item.size, item.disk, static_cast<std::uint32_t>(out.names.size()),
                         static_cast<std::uint16_t>(item.name.size()), item.is_dir});
    out.names += item.name;
  }
}

// The tree's folders are written with '/'; the walk asks with the platform's separator.
inline bool list_fake(const FakeTree& tree, const std::string& path, platform::Listing& out) {
  out.clear();
  const auto found = tree.find(generic(path));
  if (found == tree.end()) return false;
  fill_fake(found->second, out);
  return true;
}

// The scan's warnings in a log of the test's own ("WARN tallowmere_lib::scan: ...").
class WalkLog : public test::ScratchLogTest {
 protected:
  std::vector<std::string> scan_warnings() {
    std::vector<std::string> lines = logged_lines();
    std::erase_if(lines, [](const std::string& line) { return !line.starts_with("WARN tallowmere_lib::scan: "); });
    return lines;
  }
};

}  // namespace tallowmere::walk_support
