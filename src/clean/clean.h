#pragma once
// The two steps of cleaning: the scan lists what the rules allow to remove,
// the execution removes exactly the items the user ticked — files and folders
// into the trash, and the trash itself emptied when its item is ticked — and
// only while each is still the file the scan listed.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clean/matching.h"
#include "clean/rules.h"
#include "clean/scope.h"
#include "clean/seen.h"
#include "platform/folder_handle.h"
#include "platform/platform.h"
#include "platform/trash.h"
#include "util/json.h"

namespace tallowmere {

inline constexpr const char* kRecycleBinPath = "所有盘回收站";

// The item kinds on the wire: a file, a folder moved whole, or the trash emptied.
inline constexpr std::string_view kFileItem = "file";
inline constexpr std::string_view kFolderItem = "dir";
inline constexpr std::string_view kRecycleBinItem = "recycle_bin";

struct CleanItem {
  std::string ruleId;
  std::string ruleName;
  std::string category;
  std::string path;
  std::uint64_t size = 0;
  std::string kind;  // kFileItem, kFolderItem or kRecycleBinItem
  std::optional<std::uint64_t> recycleBytes;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("ruleId", s.ruleId);
    v("ruleName", s.ruleName);
    v("category", s.category);
    v("path", s.path);
    v("size", s.size);
    v("kind", s.kind);
    v("recycleBytes", s.recycleBytes);
  }
};

struct CleanScanResult {
  std::vector<CleanItem> items;  // largest first
  std::uint64_t totalBytes = 0;
  SeenItems seen;  // what each item is; stays on this side
};

struct CleanOutcome {
  std::vector<std::string> errors;  // in the order the failures happened
  // Space given back: what emptying the trash deleted for good.
  std::uint64_t freedBytes = 0;
  // Moved into the trash: restorable, and still taking its space until the trash is emptied.
  std::uint64_t trashedBytes = 0;
};

// The environment as the rules' placeholders read it; HOME from the user
// database when the variable is unset.
std::optional<std::string> system_env(const char* name);

// What cleaning asks of the system; tests replace parts of it.
struct CleanSystem {
  std::function<RuleTable()> rules = builtin_rule_table;
  EnvLookup env = system_env;
  std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
  std::function<bool(const std::string&, platform::Listing&)> list = platform::list_directory;
  // Whether entries of a rule's folder (its real path) could be moved at all: else none is offered.
  std::function<bool(const std::string&)> can_trash_from = platform::can_trash_from;
  // The drive list, whose volumes' trashes the trash rule measures and empties.
  std::function<std::vector<platform::MountedVolume>()> volumes = platform::mounted_volumes;
  std::function<std::vector<std::filesystem::path>(const std::vector<platform::MountedVolume>&)> trash_files_dirs =
      platform::trash_files_dirs;
  std::function<std::expected<void, platform::CheckedMoveFailure>(
      const platform::SeenEntry&, const std::function<bool(const platform::EntryFacts&)>&)>
      move_to_trash = platform::move_to_trash_if_unchanged;
  std::function<std::expected<void, platform::TrashFailure>(const std::vector<platform::MountedVolume>&)> empty_trash =
      platform::empty_trashes;
};

// Bytes of all files below `folder` (links counted as their own size, never
// followed); what cannot be listed counts 0.
std::uint64_t directory_size(const std::string& folder, const CleanSystem& system);

// Bytes in all of the user's trashes (their `files` folders).
std::uint64_t trash_bytes(const CleanSystem& system);

CleanScanResult scan_clean_items(const CleanSystem& system = {});

// An entry the rules may offer: the user's own, made only of plain files, and,
// for a target that asks for it, unchanged for that many hours.
bool offered(const platform::EntryFacts& facts, std::uint32_t unchanged_hours,
             std::chrono::system_clock::time_point now);

// Removes the items. Each one must lie where its rule allows (a pattern takes
// files only), have been listed by the scan that saw `seen`, still be the file
// the scan saw there, reached without a link, and still be offered; else it
// is refused with "<path>: 不在清理规则范围内" and nothing of it moves.
CleanOutcome execute_clean(const std::vector<CleanItem>& items, const SeenItems& seen, const CleanSystem& system = {});

// The event payloads, keys in ascending byte order.
Json clean_scan_payload(const CleanScanResult& result);
Json clean_done_payload(const CleanOutcome& outcome);

}  // namespace tallowmere
