#pragma once
// The fast path of a scan on NTFS: reads the master file table straight from
// the volume, in large sequential blocks, and turns every in-use base record
// that carries a name into an entry whose id is its record number.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "scan/entry.h"
#include "scan/mft/volume_source.h"
#include "scan/progress.h"

namespace tallowmere::mft {

inline constexpr std::size_t kDefaultBlockSize = std::size_t{8} << 20;

struct MftOptions {
  // Opens the volume behind a root; nullptr when it cannot be opened.
  std::function<std::unique_ptr<VolumeSource>(const std::string& root)> open = {};  // empty: the platform's
  // Whether the table reader applies to a root at all.
  std::function<bool(const std::string& root)> is_ntfs = {};  // empty: the platform's
  // Bytes read per block; two buffers of this size take turns (one read while the other is decoded).
  std::size_t block_size = kDefaultBlockSize;
  // The clock progress is measured with.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

struct MftFailure {
  bool cancelled = false;
  std::string message;  // the text to log when not cancelled
};

// `root` names the volume: a mount root, or a device or image file.
std::expected<EntryList, MftFailure> read_mft(const std::string& root, const std::atomic<bool>& cancel,
                                             const ProgressSink& progress, const MftOptions& options = {});

// The reader's work once the volume is open (exposed so tests can hand it any source).
std::expected<EntryList, MftFailure> read_mft_from(VolumeSource& volume, const std::atomic<bool>& cancel,
                                                  const ProgressSink& progress, const MftOptions& options = {});

}  // namespace tallowmere::mft
