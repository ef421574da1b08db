#pragma once
// Files with identical content among the files of a scan, narrowed in three
// passes that each cost more than the one before: equal sizes, equal sampled
// digests (first and last 64 KiB), then the whole content (compared side by side
// and named by its SHA-256 digest). Files are only read, never changed.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scan/tree.h"
#include "platform/sha256.h"

namespace tallowmere {

// Smaller files never take part, whatever minimum is asked for.
inline constexpr std::uint64_t kDuplicateFloor = 1'048'576;
inline constexpr std::size_t kSampleBytes = 65'536;
inline constexpr std::size_t kFullHashChunk = 524'288;

// One file: names of one file (hard links) are one candidate, never copies of each other.
struct DuplicateFile {
  std::string path;
  std::uint64_t size = 0;      // length
  std::uint64_t diskSize = 0;  // bytes allocated on the disk
  std::vector<std::string> links;  // the file's other names

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("path", s.path);
    v("size", s.size);
    v("diskSize", s.diskSize);
    v("links", s.links);
  }
};

// The file to keep comes first: the one with the most names, since removing a
// name of a linked file frees nothing.
struct DuplicateGroup {
  std::string hash;  // full SHA-256, lower-case hex
  std::uint64_t size = 0;
  std::vector<DuplicateFile> files;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("hash", s.hash);
    v("size", s.size);
    v("files", s.files);
  }
};

// The "dedupe:done" payload.
// Reclaimable is what the files after each group's first take: on the disk, and
// as lengths.
struct DuplicateReport {
  std::vector<DuplicateGroup> groups;
  std::uint64_t reclaimableBytes = 0;
  std::uint64_t reclaimableApparentBytes = 0;
  std::uint64_t scannedFiles = 0;
  std::uint64_t scannedBytes = 0;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("groups", s.groups);
    v("reclaimableBytes", s.reclaimableBytes);
    v("reclaimableApparentBytes", s.reclaimableApparentBytes);
    v("scannedFiles", s.scannedFiles);
    v("scannedBytes", s.scannedBytes);
  }
};

// The "dedupe:progress" payload: of the files whose samples agree, those whose
// content is decided (read to the end, or shown unlike all others).
struct DuplicateProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("done", s.done);
    v("total", s.total);
  }
};

// Called from the pool's threads, once per file decided.
using DuplicateProgressSink = std::function<void(const DuplicateProgress&)>;

// minSizeMb as bytes: absent means 1 MiB, and anything below 1 counts as 1.
std::uint64_t duplicate_min_size(std::optional<std::uint64_t> min_size_mb);

// Every file of the scan of at least min_size bytes, folder by folder in node
// order and, within a folder, in the order of its children; a file with several
// names once, under the first name the scan met, with the others as its links.
std::vector<DuplicateFile> duplicate_candidates(const ScanResult& result, std::uint64_t min_size);

// SHA-256 over the first min(size, 64 KiB) bytes and, for files above 128 KiB,
// the last 64 KiB before `size`; nullopt when the file cannot be opened or
// ends before `size` (the size the scan recorded). `scratch` holds at least
// 2 × kSampleBytes.
std::optional<Sha256Digest> sampled_digest(const std::string& path, std::uint64_t size, std::span<std::byte> scratch);

// SHA-256 of the whole file as hex, read through `scratch` (not empty); nullopt
// when it cannot be opened or read.
std::optional<std::string> full_digest(const std::string& path, std::span<std::byte> scratch);

// The three passes over the files of `result`; the groups come largest first.
DuplicateReport find_duplicates(const ScanResult& result, std::uint64_t min_size,
                                const DuplicateProgressSink& progress = {});

}  // namespace tallowmere
