// Folder listing straight from getdents64 and statx: no DIR* stream, buffers
// kept per thread, names stored into the caller's reused Listing.
//
// Nearly all of a scan's time is the one statx per item, and much of that can
// be the cost of entering the kernel. So the statx calls for up to kStatBatch
// items may go to the kernel together through an io_uring, when the system
// allows one and the walk measures it faster (stat_path.h); otherwise (old
// kernel, io_uring switched off or filtered, or slower) they are plain calls.
// Both give the same answers.
#include <fcntl.h>
#include <linux/io_uring.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/linux/stat_path.h"
#include "platform/platform.h"
#include "util/utf8.h"

namespace tallowmere::platform {
namespace {

constexpr std::size_t kDirentBuffer = 64 * 1024;
constexpr unsigned kStatBatch = 256;
constexpr int kStatFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
// Blocks, link count and inode come in the same answer as type and size.
constexpr unsigned kStatMask = STATX_TYPE | STATX_SIZE | STATX_BLOCKS | STATX_NLINK | STATX_INO;
constexpr std::uint64_t kBlockBytes = 512;  // st_blocks counts these whatever the file system's block
constexpr int kPending = 1;  // a result slot not answered yet; answers are 0 or -errno

// The fixed head of the kernel's getdents64 record; the name follows it.
struct DirentHead {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
};
constexpr std::size_t kDirentNameOffset = offsetof(DirentHead, d_type) + 1;

int stat_one(int dirfd, const char* name, struct statx* out) {
  return ::statx(dirfd, name, kStatFlags, kStatMask, out) == 0 ? 0 : -errno;
}

unsigned load_acquire(unsigned* value) { return std::atomic_ref<unsigned>(*value).load(std::memory_order_acquire); }
void store_release(unsigned* value, unsigned v) {
  std::atomic_ref<unsigned>(*value).store(v, std::memory_order_release);
}

// One io_uring that does nothing but statx, owned by one thread.
class StatRing {
 public:
  static std::unique_ptr<StatRing> open() {
    io_uring_params params{};
    // Every queued item yields a completion even if an earlier one fails to
    // start; completions are gathered when we wait rather than interrupting us.
    params.flags = IORING_SETUP_SUBMIT_ALL | IORING_SETUP_COOP_TASKRUN;
    const int fd = static_cast<int>(::syscall(__NR_io_uring_setup, kStatBatch, &params));
    if (fd < 0) return nullptr;
    std::unique_ptr<StatRing> ring(new StatRing(fd));
    if (!(params.features & IORING_FEAT_SINGLE_MMAP) || !(params.features & IORING_FEAT_EXT_ARG) ||
        params.sq_entries < kStatBatch || !ring->map(params))
      return nullptr;
    return ring;
  }

  ~StatRing() {
    if (ring_map_ != MAP_FAILED) ::munmap(ring_map_, ring_size_);
    if (sqes_ != MAP_FAILED) ::munmap(sqes_, sqes_size_);
    ::close(fd_);
  }
  StatRing(const StatRing&) = delete;
  StatRing& operator=(const StatRing&) = delete;

  // statx for names[0, count) relative to `dirfd`: answers (0 or -errno) into
  // result[], which must hold kPending; details into info(i). False when the
  // ring broke: slots still kPending were not answered, and items may still be
  // with the kernel, so neither the ring nor info() may be touched again.
  bool stat(int dirfd, const char* const* names, unsigned count, int* result) {
    const unsigned tail = *sq_tail_;  // only this thread moves the tail
    for (unsigned i = 0; i < count; ++i) {
      const unsigned slot = (tail + i) & sq_mask_;
      io_uring_sqe& sqe = sqes_[slot];
      std::memset(&sqe, 0, sizeof sqe);
      sqe.opcode = IORING_OP_STATX;
      sqe.fd = dirfd;
      sqe.addr = reinterpret_cast<std::uintptr_t>(names[i]);
      sqe.len = kStatMask;
      sqe.off = reinterpret_cast<std::uintptr_t>(&info_[i]);
      sqe.statx_flags = kStatFlags;
      sqe.user_data = i;
      sq_array_[slot] = slot;
    }
    store_release(sq_tail_, tail + count);

    unsigned answered = 0;
    while (answered < count) {
      const unsigned unsubmitted = tail + count - load_acquire(sq_head_);
      // The time limit only matters if the kernel declined some items (it
      // does when out of memory): then the loop offers them again.
      __kernel_timespec limit{1, 0};
      io_uring_getevents_arg wait{};
      wait.sigmask_sz = _NSIG / 8;
      wait.ts = reinterpret_cast<std::uintptr_t>(&limit);
      const long entered = ::syscall(__NR_io_uring_enter, fd_, unsubmitted, count - answered,
                                     IORING_ENTER_GETEVENTS | IORING_ENTER_EXT_ARG, &wait, sizeof wait);
      if (entered < 0 && errno != EINTR && errno != EAGAIN && errno != EBUSY && errno != ETIME) return false;
      unsigned head = *cq_head_;
      const unsigned ready = load_acquire(cq_tail_);
      for (; head != ready; ++head) {
        const io_uring_cqe& cqe = cqes_[head & cq_mask_];
        if (cqe.user_data < count && result[cqe.user_data] == kPending) {
          result[cqe.user_data] = cqe.res;
          ++answered;
        }
      }
      store_release(cq_head_, head);
    }
    return true;
  }

  const struct statx& info(unsigned i) const { return info_[i]; }

 private:
  explicit StatRing(int fd) : fd_(fd) {}

  bool map(const io_uring_params& params) {
    ring_size_ = std::max<std::size_t>(params.sq_off.array + params.sq_entries * sizeof(unsigned),
                                       params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe));
    ring_map_ = ::mmap(nullptr, ring_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQ_RING);
    sqes_size_ = params.sq_entries * sizeof(io_uring_sqe);
    void* sqes = ::mmap(nullptr, sqes_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQES);
    if (ring_map_ == MAP_FAILED || sqes == MAP_FAILED) return false;
    sqes_ = static_cast<io_uring_sqe*>(sqes);
    auto* base = static_cast<char*>(ring_map_);
    sq_head_ = reinterpret_cast<unsigned*>(base + params.sq_off.head);
    sq_tail_ = reinterpret_cast<unsigned*>(base + params.sq_off.tail);
    sq_mask_ = *reinterpret_cast<unsigned*>(base + params.sq_off.ring_mask);
    sq_array_ = reinterpret_cast<unsigned*>(base + params.sq_off.array);
    cq_head_ = reinterpret_cast<unsigned*>(base + params.cq_off.head);
    cq_tail_ = reinterpret_cast<unsigned*>(base + params.cq_off.tail);
    cq_mask_ = *reinterpret_cast<unsigned*>(base + params.cq_off.ring_mask);
    cqes_ = reinterpret_cast<io_uring_cqe*>(base + params.cq_off.cqes);
    return true;
  }

  int fd_;
  void* ring_map_ = MAP_FAILED;
  std::size_t ring_size_ = 0;
  io_uring_sqe* sqes_ = static_cast<io_uring_sqe*>(MAP_FAILED);
  std::size_t sqes_size_ = 0;
  unsigned* sq_head_ = nullptr;
  unsigned* sq_tail_ = nullptr;
  unsigned* sq_array_ = nullptr;
  unsigned sq_mask_ = 0;
  unsigned* cq_head_ = nullptr;
  unsigned* cq_tail_ = nullptr;
  unsigned cq_mask_ = 0;
  io_uring_cqe* cqes_ = nullptr;
  struct statx info_[kStatBatch];
};

// What one thread reuses from listing to listing.
struct ListBuffers {
  ListBuffers() : dirents(std::make_unique_for_overwrite<char[]>(kDirentBuffer)), ring(StatRing::open()) {}
  ~ListBuffers() {
    // A ring that broke with items in flight is left alone: the kernel may
    // still write into it.
    if (ring_broken) (void)ring.release();
  }
  ListBuffers(const ListBuffers&) = delete;
  ListBuffers& operator=(const ListBuffers&) = delete;

  std::unique_ptr<char[]> dirents;
  std::unique_ptr<StatRing> ring;
  bool ring_broken = false;
  const char* names[kStatBatch];
  int result[kStatBatch];
  struct statx plain[kStatBatch];
  const struct statx* info[kStatBatch];
};

ListBuffers& buffers_for_this_thread() {
  // Made on first use so threads that never list pay nothing.
  thread_local std::unique_ptr<ListBuffers> buffers;
  if (!buffers) buffers = std::make_unique<ListBuffers>();
  return *buffers;
}

void add_name(std::string& names, std::string_view name) {
  if (is_valid_utf8(name)) {
    names.append(name);
  } else {
    names.append(to_valid_utf8(name));
  }
}

void add_item(Listing& out, std::string_view name, const struct statx& info) {
  const auto offset = static_cast<std::uint32_t>(out.names.size());
  add_name(out.names, name);
  const bool is_dir = S_ISDIR(info.stx_mode);
  const std::uint64_t disk = (info.stx_mask & STATX_BLOCKS) ? info.stx_blocks * kBlockBytes : 0;
  // A folder's link count is its subfolders plus two: only other files share an inode.
  if (!is_dir && (info.stx_mask & STATX_NLINK) && info.stx_nlink > 1)
    out.links.push_back({static_cast<std::uint32_t>(out.items.size()), makedev(info.stx_dev_major, info.stx_dev_minor),
                         info.stx_ino});
  out.items.push_back({info.stx_size, disk, offset, static_cast<std::uint16_t>(out.names.size() - offset), is_dir});
}

void add_unreadable(Listing& out, std::string_view name) {
  out.unreadable.emplace_back();
  add_name(out.unreadable.back(), name);
}

// Stats buffers.names[0, count) and adds the items to `out` in that order.
void stat_and_add(int dirfd, ListBuffers& buffers, unsigned count, Listing& out) {
  std::fill_n(buffers.result, count, kPending);
  bool timed = false;
  const StatPath path =
      buffers.ring && !buffers.ring_broken ? stat_path_chooser().next(count, timed) : StatPath::plain;
  const auto started = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  bool by_ring = false;
  if (path == StatPath::ring) {
    by_ring = buffers.ring->stat(dirfd, buffers.names, count, buffers.result);
    if (!by_ring) buffers.ring_broken = true;
  }
  for (unsigned i = 0; i < count; ++i) {
    if (by_ring && buffers.result[i] == 0) {
      buffers.info[i] = &buffers.ring->info(i);
      continue;
    }
    if (by_ring && buffers.result[i] == -ENOENT) continue;
    // Any other failure from the ring is asked again directly, so that both
    // ways always give the same answer.
    buffers.result[i] = stat_one(dirfd, buffers.names[i], &buffers.plain[i]);
    buffers.info[i] = &buffers.plain[i];
  }
  if (timed && (path == StatPath::plain || by_ring))
    stat_path_chooser().record(path, count, std::chrono::steady_clock::now() - started);
  for (unsigned i = 0; i < count; ++i) {
    if (buffers.result[i] == -ENOENT) continue;  // vanished since the folder was read
    if (buffers.result[i] != 0) {
      add_unreadable(out, buffers.names[i]);
      continue;
    }
    const struct statx& info = *buffers.info[i];
    const bool is_dir = S_ISDIR(info.stx_mode);
    // A mount root belongs to another file system (or is a bind mount): not ours to count.
    if (is_dir && (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT))
      continue;
    add_item(out, std::string_view(buffers.names[i]), info);
  }
}

}  // namespace

bool list_directory(const std::string& folder, Listing& out) {
  out.clear();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // A folder that cannot be read still takes its own blocks (a walk's root
    // has no parent listing to say so); only failures pay for this call.
    struct stat unread;
    if (::stat(folder.c_str(), &unread) == 0 && S_ISDIR(unread.st_mode)) {
      out.folder_size = static_cast<std::uint64_t>(unread.st_size);
      out.folder_disk = static_cast<std::uint64_t>(unread.st_blocks) * kBlockBytes;
    }
    return false;
  }
  // From the handle, not the path: this is the folder whose names follow.
  struct stat opened;
  if (::fstat(fd, &opened) == 0) {
    out.folder = FolderIdentity{opened.st_dev, opened.st_ino};
    out.folder_size = static_cast<std::uint64_t>(opened.st_size);
    out.folder_disk = static_cast<std::uint64_t>(opened.st_blocks) * kBlockBytes;
  }
  ListBuffers& buffers = buffers_for_this_thread();
  char* dirents = buffers.dirents.get();
  for (;;) {
    const long read = ::syscall(SYS_getdents64, fd, dirents, kDirentBuffer);
    if (read <= 0) break;  // the end, or an error: what was read so far stands
    unsigned count = 0;
    for (long pos = 0; pos < read;) {
      const char* record = dirents + pos;
      unsigned short length;
      std::memcpy(&length, record + offsetof(DirentHead, d_reclen), sizeof length);
      pos += length;
      const char* name = record + kDirentNameOffset;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      buffers.names[count++] = name;
      if (count == kStatBatch) {
        stat_and_add(fd, buffers, count, out);
        count = 0;
      }
    }
    if (count != 0) stat_and_add(fd, buffers, count, out);
  }
  ::close(fd);
  return true;
}

}  // namespace tallowmere::platform
