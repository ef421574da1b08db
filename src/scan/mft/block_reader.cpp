#include "scan/mft/block_reader.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "util/threads.h"

namespace tallowmere::mft {

BlockReader::BlockReader(VolumeSource& volume, std::vector<Extent> extents, std::size_t block_size,
                         const std::atomic<bool>& cancel)
    : volume_(volume), extents_(std::move(extents)), block_size_(block_size), cancel_(cancel), blocks_(2) {
  for (auto& block : blocks_) free_.push_back(&block);
  auto thread = start_thread("mft-read-ahead", [this] { read_all(); }, [this](std::string text) { end_with(text); });
  if (thread)
    thread_ = std::move(*thread);
  else
    end_with(thread.error());
}

void BlockReader::end_with(const std::string& failure) {
  {
    std::lock_guard lock(mutex_);
    failure_ = failure;
    finished_ = true;
  }
  changed_.notify_all();
}

std::string BlockReader::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

BlockReader::~BlockReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

TableBlock* BlockReader::next() {
  std::unique_lock lock(mutex_);
  if (in_use_ != nullptr) {
    free_.push_back(std::exchange(in_use_, nullptr));
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return !filled_.empty() || finished_; });
  if (filled_.empty()) return nullptr;
  in_use_ = filled_.front();
  filled_.pop_front();
  return in_use_;
}

void BlockReader::read_all() {
  for (const Extent& extent : extents_) {
    for (std::uint64_t position = 0; position < extent.length; position += block_size_) {
      TableBlock* block = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty() || stopping_; });
        if (stopping_) return;
        block = free_.back();
        free_.pop_back();
      }
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, extent.length - position));
      block->end_in_extent = position + length;
      const bool go_on = read_block(*block, extent.start + position, length);
      {
        std::lock_guard lock(mutex_);
        if (go_on || !block->failure.empty()) filled_.push_back(block);
        if (!go_on) finished_ = true;
      }
      changed_.notify_all();
      if (!go_on) return;
    }
  }
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

bool BlockReader::read_block(TableBlock& block, std::uint64_t start, std::size_t length) {
  block.failure.clear();
  block.start = start;
  block.length = 0;
  if (cancel_.load(std::memory_order_relaxed)) return false;
  if (block.bytes.size() < length) block.bytes.resize(length);
  while (block.length < length) {
    const std::uint64_t at = start + block.length;
    ReadResult read;
    try {
      read = volume_.read_at(at, block.bytes.data() + block.length, length - block.length);
    } catch (const std::exception&) {
      read.failure = ReadFailure::read;
    }
    if (read.failure == ReadFailure::seek) {
      block.failure = fmt::format("SetFilePointer({}) 失败", at);
    } else if (read.failure == ReadFailure::read || read.bytes == 0 || read.bytes > length - block.length) {
      block.failure = fmt::format("ReadFile @{} 失败", at);
    }
    if (!block.failure.empty()) return false;
    block.length += read.bytes;
  }
  return true;
}

}  // namespace tallowmere::mft
