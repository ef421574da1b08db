#pragma once
// Scratch buffers of one size, lent to whichever thread asks and taken back
// for the next, so that parallel readers reuse memory instead of allocating
// (and faulting in) a buffer per file. Not thread_local buffers: MinGW frees a
// thread's thread_local storage before it runs the destructors of what lives
// there, so a thread that ends with such a buffer corrupts the heap.

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace tallowmere {

class BufferPool {
 public:
  explicit BufferPool(std::size_t buffer_bytes) : buffer_bytes_(buffer_bytes) {}
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // One buffer, back in the pool when the lease ends; the pool must outlive its leases.
  class Lease {
   public:
    Lease(BufferPool& pool, std::unique_ptr<std::byte[]> buffer) : pool_(&pool), buffer_(std::move(buffer)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (buffer_) pool_->give_back(std::move(buffer_));
    }

    std::span<std::byte> bytes() const { return {buffer_.get(), pool_->buffer_bytes_}; }

   private:
    BufferPool* pool_;
    std::unique_ptr<std::byte[]> buffer_;
  };

  Lease take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        Lease lease(*this, std::move(free_.back()));
        free_.pop_back();
        return lease;
      }
    }
    return Lease(*this, std::make_unique_for_overwrite<std::byte[]>(buffer_bytes_));
  }

 private:
  void give_back(std::unique_ptr<std::byte[]> buffer) noexcept {
    std::lock_guard lock(mutex_);
    try {
      free_.push_back(std::move(buffer));
    } catch (...) {
      // No room to keep it: it is simply freed.
    }
  }

  const std::size_t buffer_bytes_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<std::byte[]>> free_;
};

}  // namespace tallowmere
