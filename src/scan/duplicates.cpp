#include "scan/duplicates.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <span>
#include <thread>
#include <unordered_map>

#include "platform/input_file.h"
#include "platform/parallel.h"
#include "scan/same_content.h"
#include "util/buffer_pool.h"
#include "util/path.h"

namespace tallowmere {
namespace {

struct DigestHash {
  std::size_t operator()(const Sha256Digest& d) const noexcept {
    std::size_t h;
    std::memcpy(&h, d.data(), sizeof h);  // a digest's bytes are already uniformly spread
    return h;
  }
};

// Groups positions 0..keys.size()-1 by key, in order of each key's first appearance;
// positions without a key (files that could not be read) are left out.
template <class Key, class Hash = std::hash<Key>>
std::vector<std::vector<std::size_t>> group_by(const std::vector<std::optional<Key>>& keys) {
  std::unordered_map<Key, std::size_t, Hash> group_of;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!keys[i]) continue;
    auto [it, added] = group_of.try_emplace(*keys[i], groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  return groups;
}

// Files one search holds open at once to read them side by side, across all of
// the pool's threads: well below the 1,024 descriptors a process is commonly
// allowed, since a file that cannot be opened is left out of the search.
constexpr std::size_t kOpenFilesBudget = 256;

std::size_t side_by_side_limit() {
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(kOpenFilesBudget / threads, 2, kMaxFilesSideBySide);
}

}  // namespace

std::uint64_t duplicate_min_size(std::optional<std::uint64_t> min_size_mb) {
  const std::uint64_t mb = std::max<std::uint64_t>(min_size_mb.value_or(1), 1);
  constexpr std::uint64_t kMb = 1'048'576;
  return mb > std::numeric_limits<std::uint64_t>::max() / kMb ? std::numeric_limits<std::uint64_t>::max() : mb * kMb;
}

std::vector<DuplicateFile> duplicate_candidates(const ScanResult& result, std::uint64_t min_size) {
  std::vector<DuplicateFile> candidates;
  for (const ScanNode& node : result.nodes) {
    const ScanEntry& folder = result.entries[result.node_entry[node.id]];
    for (std::uint32_t index : result.children(folder.id)) {
      const ScanEntry& child = result.entries[index];
      if (child.is_dir() || child.is_link() || child.size < min_size) continue;
      DuplicateFile file{join_path(node.path, result.entries.name(child)), child.size, result.entries.disk(index), {}};
      for (std::uint32_t later : result.later_names(index)) file.links.push_back(result.entry_path(later));
      candidates.push_back(std::move(file));
    }
  }
  return candidates;
}

std::optional<Sha256Digest> sampled_digest(const std::string& path, std::uint64_t size, std::span<std::byte> scratch) {
  auto file = platform::InputFile::open(path);
  if (!file) return std::nullopt;
  const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(size, kSampleBytes));
  if (!file->read_exactly_at(0, scratch.first(head))) return std::nullopt;
  std::size_t sampled = head;
  if (size > 2 * kSampleBytes) {
    if (!file->read_exactly_at(size - kSampleBytes, scratch.subspan(head, kSampleBytes))) return std::nullopt;
    sampled += kSampleBytes;
  }
  Sha256 sha;
  sha.update(scratch.first(sampled));
  return sha.finish();
}

std::optional<std::string> full_digest(const std::string& path, std::span<std::byte> scratch) {
  auto file = platform::InputFile::open(path, /*sequential=*/true);
  if (!file) return std::nullopt;
  Sha256 sha;
  for (;;) {
    auto n = file->read(scratch);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    sha.update(scratch.first(*n));
  }
  return to_hex(sha.finish());
}

DuplicateReport find_duplicates(const ScanResult& result, std::uint64_t min_size,
                                const DuplicateProgressSink& progress) {
  DuplicateReport report;

  // Size pass: only files that share their size with another can be copies.
  std::vector<DuplicateFile> candidates = duplicate_candidates(result, std::max(min_size, kDuplicateFloor));
  std::unordered_map<std::uint64_t, std::size_t> files_of_size;
  for (const DuplicateFile& c : candidates) ++files_of_size[c.size];
  std::vector<DuplicateFile> scanned;
  for (DuplicateFile& c : candidates)
    if (files_of_size[c.size] > 1) scanned.push_back(std::move(c));
  report.scannedFiles = scanned.size();
  for (const DuplicateFile& f : scanned) report.scannedBytes += f.size;

  // Sampled pass: 128 KiB per file tells most files of equal size apart.
  std::vector<std::optional<Sha256Digest>> samples(scanned.size());
  {
    BufferPool scratch(2 * kSampleBytes);
    parallel_for_each_index(scanned.size(), [&](std::size_t i) {
      samples[i] = sampled_digest(scanned[i].path, scanned[i].size, scratch.take().bytes());
    });
  }

  // Full pass: the whole content decides. Files whose samples agree are read side
  // by side and compared; a set too large to keep open at once is hashed file by file.
  std::vector<std::vector<const DuplicateFile*>> side_by_side;  // each of one size
  std::vector<const DuplicateFile*> one_by_one;
  std::uint64_t total = 0;
  std::uint64_t alone = 0;  // the only file of its size among equal samples
  const std::size_t most_side_by_side = side_by_side_limit();
  for (const auto& group : group_by<Sha256Digest, DigestHash>(samples)) {
    if (group.size() < 2) continue;
    total += group.size();
    // Samples say nothing of the length between them (files of zeros share them
    // at any size), and copies share their size.
    std::map<std::uint64_t, std::vector<const DuplicateFile*>> of_size;
    for (std::size_t i : group) of_size[scanned[i].size].push_back(&scanned[i]);
    for (auto& [size, files] : of_size) {
      if (files.size() == 1)
        ++alone;
      else if (files.size() > most_side_by_side)
        one_by_one.insert(one_by_one.end(), files.begin(), files.end());
      else
        side_by_side.push_back(std::move(files));
    }
  }
  std::atomic<std::uint64_t> done{0};
  auto decided = [&] {
    const std::uint64_t now = done.fetch_add(1) + 1;
    if (progress) progress({now, total});
  };
  for (std::uint64_t i = 0; i < alone; ++i) decided();
  std::vector<std::vector<SameContent>> sets(side_by_side.size());
  std::vector<std::optional<std::string>> digests(one_by_one.size());
  {
    BufferPool chunks(kCompareChunk);
    BufferPool whole_files(kFullHashChunk);
    parallel_for_each_index(side_by_side.size() + one_by_one.size(), [&](std::size_t task) {
      if (task < side_by_side.size()) {
        const std::vector<const DuplicateFile*>& files = side_by_side[task];
        std::vector<const std::string*> paths;
        for (const DuplicateFile* file : files) paths.push_back(&file->path);
        sets[task] = split_by_content(paths, files.front()->size, chunks, whole_files, decided);
        return;
      }
      const std::size_t i = task - side_by_side.size();
      digests[i] = full_digest(one_by_one[i]->path, whole_files.take().bytes());
      if (digests[i]) decided();
    });
  }
  auto add_group = [&report](std::string hash, std::vector<DuplicateFile> files) {
    std::stable_sort(files.begin(), files.end(), [](const DuplicateFile& a, const DuplicateFile& b) {
      return a.links.size() > b.links.size();
    });
    DuplicateGroup group{std::move(hash), files.front().size, std::move(files)};
    for (std::size_t i = 1; i < group.files.size(); ++i) {
      report.reclaimableBytes += group.files[i].diskSize;
      report.reclaimableApparentBytes += group.files[i].size;
    }
    report.groups.push_back(std::move(group));
  };
  for (std::size_t task = 0; task < sets.size(); ++task) {
    for (SameContent& same : sets[task]) {
      std::vector<DuplicateFile> files;
      for (std::size_t i : same.files) files.push_back(*side_by_side[task][i]);
      add_group(std::move(same.hash), std::move(files));
    }
  }
  for (const auto& members : group_by(digests)) {
    if (members.size() < 2) continue;
    std::vector<DuplicateFile> files;
    for (std::size_t i : members) files.push_back(*one_by_one[i]);
    add_group(*digests[members.front()], std::move(files));
  }
  std::stable_sort(report.groups.begin(), report.groups.end(),
                   [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.size > b.size; });
  return report;
}

}  // namespace tallowmere
