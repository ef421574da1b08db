#pragma once
// The table's bytes block by block, read one block ahead on a thread of its own:
// copying a block off the volume and decoding the block before it then overlap
// (on a cached table each is about half of the whole read).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scan/mft/volume_source.h"

namespace tallowmere::mft {

struct Extent {
  std::uint64_t start = 0;   // bytes from the volume's beginning
  std::uint64_t length = 0;  // bytes
};

struct TableBlock {
  std::vector<std::uint8_t> bytes;
  std::size_t length = 0;           // bytes read into `bytes`
  std::uint64_t start = 0;          // where the block begins on the volume
  std::uint64_t end_in_extent = 0;  // bytes of its extent read up to the block's end
  // Set when the block could not be read whole ("ReadFile @<offset> 失败", ...): nothing follows it.
  std::string failure;
};

class BlockReader {
 public:
  // Reads `extents` in order in blocks of `block_size`; stops before the next read once `cancel` is set.
  BlockReader(VolumeSource& volume, std::vector<Extent> extents, std::size_t block_size,
              const std::atomic<bool>& cancel);
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // The next block in order, or null after the last one (or a failed one). The block stays
  // valid until the next call, which hands it back for reuse.
  TableBlock* next();
  // Why reading ended early outside any block (the read-ahead thread failed or
  // could not start); empty otherwise. Asked once next() returned null.
  std::string failure() const;

 private:
  void read_all();
  void end_with(const std::string& failure);
  // False when the reader is to stop before this block.
  bool read_block(TableBlock& block, std::uint64_t start, std::size_t length);

  VolumeSource& volume_;
  const std::vector<Extent> extents_;
  const std::size_t block_size_;
  const std::atomic<bool>& cancel_;

  // Two blocks: one being decoded while the other is read.
  std::vector<TableBlock> blocks_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TableBlock*> free_;
  std::deque<TableBlock*> filled_;
  TableBlock* in_use_ = nullptr;  // what next() returned last
  bool finished_ = false;         // the reading thread has put out its last block
  bool stopping_ = false;         // the reader is being destroyed
  std::string failure_;           // see failure()
  std::thread thread_;            // last: started once everything above exists
};

}  // namespace tallowmere::mft
