#include "scan/mft/mft_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "log/log.h"
#include "platform/platform.h"
#include "scan/mft/block_reader.h"
#include "scan/mft/data_runs.h"
#include "scan/mft/record.h"
#include "util/utf16.h"

namespace tallowmere::mft {
namespace {

constexpr std::string_view kLogTarget = "tallowmere_lib::scan::mft";
constexpr std::size_t kMinRecordSize = 512;
constexpr std::chrono::milliseconds kProgressInterval{150};

std::unexpected<MftFailure> fail(std::string message) { return std::unexpected(MftFailure{false, std::move(message)}); }

// Byte extents of $MFT from record 0, or an empty list when it has no usable data attribute.
std::vector<Extent> table_extents(const std::uint8_t* record, std::size_t length, std::uint64_t cluster_size) {
  std::vector<Extent> extents;
  const std::size_t data = find_attribute(record, length, kAttributeData);
  if (data == 0 || data + 34 > length || record[data + 8] != 1) return extents;
  const std::size_t runs_at = data + read_u16(record + data + 32);
  if (runs_at >= length) return extents;
  for (const DataRun& run : decode_data_runs(record + runs_at, length - runs_at)) {
    Extent extent;
    // A run whose bytes do not fit in 64 bits cannot be on any disk.
    if (__builtin_mul_overflow(run.start_cluster, cluster_size, &extent.start) ||
        __builtin_mul_overflow(run.clusters, cluster_size, &extent.length) || extent.length == 0)
      continue;
    extents.push_back(extent);
  }
  return extents;
}

// Decodes whole records and appends their entries; the record number advances for every record.
class RecordSink {
 public:
  RecordSink(std::size_t record_size, EntryList& entries) : record_size_(record_size), entries_(entries) {
    leftover_.resize(record_size);
  }

  void consume(std::uint8_t* block, std::size_t length) {
    std::size_t pos = 0;
    if (leftover_used_ > 0) {
      const std::size_t take = std::min(record_size_ - leftover_used_, length);
      std::memcpy(leftover_.data() + leftover_used_, block, take);
      leftover_used_ += take;
      pos = take;
      if (leftover_used_ < record_size_) return;
      decode(leftover_.data());
      leftover_used_ = 0;
    }
    for (; length - pos >= record_size_; pos += record_size_) decode(block + pos);
    std::memcpy(leftover_.data(), block + pos, length - pos);
    leftover_used_ = length - pos;
  }

  std::uint64_t records() const { return number_; }

 private:
  void decode(std::uint8_t* record) {
    const DecodedRecord decoded = decode_record(record, record_size_);
    if (decoded.has_name) {
      name_.clear();
      append_utf16le_as_utf8(name_, decoded.name, decoded.name_units);
      entries_.add(number_, decoded.parent, decoded.size, decoded.allocated, decoded.is_dir, name_);
    }
    ++number_;
  }

  std::size_t record_size_;
  EntryList& entries_;
  std::vector<std::uint8_t> leftover_;
  std::size_t leftover_used_ = 0;
  std::uint64_t number_ = 0;
  std::string name_;  // reused, so a record costs no allocation of its own
};

}  // namespace

std::expected<EntryList, MftFailure> read_mft_from(VolumeSource& volume, const std::atomic<bool>& cancel,
                                                  const ProgressSink& progress, const MftOptions& options) {
  const std::optional<VolumeGeometry> geometry = volume.geometry();
  if (!geometry) return fail("FSCTL_GET_NTFS_DATA 失败");
  const std::size_t record_size = std::max<std::size_t>(geometry->bytes_per_record, kMinRecordSize);
  const std::uint64_t cluster_size = geometry->bytes_per_cluster;
  if (record_size > kMaxFileRecordSize)
    return fail(fmt::format("文件记录大小 {} 超出范围", record_size));

  std::optional<std::vector<std::uint8_t>> table_record = volume.table_record();
  if (!table_record) return fail("FSCTL_GET_NTFS_FILE_RECORD 失败");
  const std::size_t record_length = table_record->size();
  if (record_length > kMaxFileRecordSize || record_length < kRecordHeaderSize)
    return fail(fmt::format("$MFT 记录长度 {} 无效", record_length));
  std::uint8_t* record = table_record->data();
  if (!has_file_signature(record, record_length)) return fail("$MFT 记录 magic 错误");
  apply_fixups(record, record_length);
  const std::vector<Extent> extents = table_extents(record, record_length, cluster_size);
  if (extents.empty()) return fail("未找到 $MFT 的 $DATA runlist");

  const std::size_t block_size = std::max(options.block_size, record_size);
  EntryList entries;
  RecordSink sink(record_size, entries);
  auto last_progress = options.now();

  BlockReader reader(volume, extents, block_size, cancel);
  while (TableBlock* block = reader.next()) {
    if (cancel.load(std::memory_order_relaxed)) return std::unexpected(MftFailure{true, {}});
    if (!block->failure.empty()) {
      log::warn(kLogTarget, "MFT 读取失败 @{}: {}", block->start, block->failure);
      return fail(fmt::format("MFT 读取失败: {}", block->failure));
    }
    sink.consume(block->bytes.data(), block->length);

    const auto now = options.now();
    if (now - last_progress >= kProgressInterval) {
      if (progress) {
        ScanProgress p;
        p.phase = p.mode = kMftMode;
        p.files = sink.records();
        p.bytes = block->end_in_extent;
        p.current = "";
        progress(p);
      }
      last_progress = now;
    }
  }
  if (const std::string failure = reader.failure(); !failure.empty()) {
    log::warn(kLogTarget, "MFT 读取失败: {}", failure);
    return fail(fmt::format("MFT 读取失败: {}", failure));
  }
  // Set while the last block was read: the reader stopped before the rest.
  if (cancel.load(std::memory_order_relaxed)) return std::unexpected(MftFailure{true, {}});
  return entries;
}

std::expected<EntryList, MftFailure> read_mft(const std::string& root, const std::atomic<bool>& cancel,
                                             const ProgressSink& progress, const MftOptions& options) {
  auto volume = options.open ? options.open(root) : platform::open_volume(root);
  if (!volume) return fail(fmt::format("无法打开卷 {}（需要管理员权限）", root));
  return read_mft_from(*volume, cancel, progress, options);
}

}  // namespace tallowmere::mft
