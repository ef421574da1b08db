#include "scan/duplicates.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>
#include <unordered_map>

#include "platform/input_file.h"
#include "platform/parallel.h"
#include "util/path.h"

namespace tallowmere {
namespace {

// Reads exactly buffer.size() bytes at offset; false on an error or an early end.
bool read_exactly(platform::InputFile& file, std::uint64_t offset, std::span<std::byte> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    auto n = file.read_at(offset + got, buffer.subspan(got));
    if (!n || *n == 0) return false;
    got += *n;
  }
  return true;
}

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
      if (child.is_dir() || child.size < min_size) continue;
      candidates.push_back({join_path(node.path, result.entries.name(child)), child.size});
    }
  }
  return candidates;
}

std::optional<Sha256Digest> sampled_digest(const std::string& path, std::uint64_t size) {
  auto file = platform::InputFile::open(path);
  if (!file) return std::nullopt;
  thread_local std::vector<std::byte> buffer(2 * kSampleBytes);
  const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(size, kSampleBytes));
  if (!read_exactly(*file, 0, std::span(buffer).first(head))) return std::nullopt;
  std::size_t sampled = head;
  if (size > 2 * kSampleBytes) {
    if (!read_exactly(*file, size - kSampleBytes, std::span(buffer).subspan(head, kSampleBytes))) return std::nullopt;
    sampled += kSampleBytes;
  }
  Sha256 sha;
  sha.update(std::span(buffer).first(sampled));
  return sha.finish();
}

std::optional<std::string> full_digest(const std::string& path) {
  auto file = platform::InputFile::open(path, /*sequential=*/true);
  if (!file) return std::nullopt;
  thread_local std::vector<std::byte> buffer(kFullHashChunk);
  Sha256 sha;
  for (;;) {
    auto n = file->read(buffer);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    sha.update(std::span(buffer).first(*n));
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
  parallel_for_each_index(scanned.size(), [&](std::size_t i) { samples[i] = sampled_digest(scanned[i].path, scanned[i].size); });
  std::vector<bool> agrees(scanned.size(), false);
  for (const auto& group : group_by<Sha256Digest, DigestHash>(samples))
    if (group.size() > 1)
      for (std::size_t i : group) agrees[i] = true;
  std::vector<const DuplicateFile*> full_set;
  for (std::size_t i = 0; i < scanned.size(); ++i)
    if (agrees[i]) full_set.push_back(&scanned[i]);

  // Full pass: the whole content decides.
  const std::uint64_t total = full_set.size();
  std::atomic<std::uint64_t> done{0};
  std::vector<std::optional<std::string>> digests(full_set.size());
  parallel_for_each_index(full_set.size(), [&](std::size_t i) {
    digests[i] = full_digest(full_set[i]->path);
    if (!digests[i]) return;
    const std::uint64_t now = done.fetch_add(1) + 1;
    if (progress) progress({now, total});
  });
  for (const auto& members : group_by(digests)) {
    if (members.size() < 2) continue;
    DuplicateGroup group{*digests[members.front()], full_set[members.front()]->size, {}};
    for (std::size_t i : members) group.files.push_back(*full_set[i]);
    report.reclaimableBytes += group.size * (group.files.size() - 1);
    report.groups.push_back(std::move(group));
  }
  std::stable_sort(report.groups.begin(), report.groups.end(),
                   [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.size > b.size; });
  return report;
}

}  // namespace tallowmere
