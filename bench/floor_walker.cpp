// The floor the scanner is measured against: the least work any Linux
// scanner must do. Threads (two unless told) share a queue of folders; each folder is
// read with raw getdents64 and every entry gets one fstatat. Sizes are summed and
// entries counted, nothing is kept. Usage: floor_walker [--threads N] DIR
// A warm walk is bound by the processors, a cold one by the disk: more threads than
// processors keep more reads in flight, so the benchmark runs both counts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Each thread counts on its own cache line so the two never contend.
struct alignas(64) Counts {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t others = 0;
  std::uint64_t bytes = 0;
  std::uint64_t errors = 0;
};

class FolderQueue {
 public:
  explicit FolderQueue(std::string root) { folders_.push_back(std::move(root)); }

  // Blocks until a folder is free or every folder is done (then false).
  bool pop(std::string& out) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !folders_.empty() || busy_ == 0; });
    if (folders_.empty()) return false;
    out = std::move(folders_.front());
    folders_.pop_front();
    ++busy_;
    return true;
  }

  // Hands over one folder's subfolders in one lock, then marks it done.
  void finish(std::vector<std::string>& found) {
    {
      std::lock_guard lock(mutex_);
      for (auto& path : found) folders_.push_back(std::move(path));
      --busy_;
    }
    found.clear();
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> folders_;
  int busy_ = 0;
};

void walk_folder(const std::string& path, Counts& counts, std::vector<std::string>& found, char* buffer,
                 std::size_t buffer_size) {
  const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    ++counts.errors;
    return;
  }
  for (;;) {
    // glibc 2.36 has no getdents64 wrapper; struct dirent64 is the kernel's layout.
    const long got = syscall(SYS_getdents64, dir, buffer, buffer_size);
    if (got <= 0) {
      if (got < 0) ++counts.errors;
      break;
    }
    for (long offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      struct stat info;
      if (fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        ++counts.errors;
        continue;
      }
      counts.bytes += static_cast<std::uint64_t>(info.st_size);
      if (S_ISDIR(info.st_mode)) {
        ++counts.folders;
        std::string child;
        child.reserve(path.size() + 1 + std::strlen(name));
        child.append(path).append(1, '/').append(name);
        found.push_back(std::move(child));
      } else if (S_ISREG(info.st_mode)) {
        ++counts.files;
      } else {
        ++counts.others;
      }
    }
  }
  close(dir);
}

void worker(FolderQueue& queue, Counts& counts) {
  constexpr std::size_t kBufferSize = 64 * 1024;
  std::vector<char> buffer(kBufferSize);
  std::vector<std::string> found;
  std::string path;
  while (queue.pop(path)) {
    walk_folder(path, counts, found, buffer.data(), buffer.size());
    queue.finish(found);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int thread_count = 2;
  if (argc == 4 && std::strcmp(argv[1], "--threads") == 0) {
    thread_count = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc != 2 || thread_count < 1 || thread_count > 256) {
    std::fprintf(stderr, "usage: floor_walker [--threads 1..256] DIR\n");
    return 2;
  }
  std::string root = argv[1];
  while (root.size() > 1 && root.back() == '/') root.pop_back();

  FolderQueue queue(root);
  std::vector<Counts> per_thread(static_cast<std::size_t>(thread_count));
  std::vector<std::thread> threads;
  for (auto& counts : per_thread) threads.emplace_back(worker, std::ref(queue), std::ref(counts));
  for (auto& thread : threads) thread.join();

  Counts total;
  for (const Counts& counts : per_thread) {
    total.files += counts.files;
    total.folders += counts.folders;
    total.others += counts.others;
    total.bytes += counts.bytes;
    total.errors += counts.errors;
  }
  std::printf("files %llu folders %llu others %llu bytes %llu errors %llu\n",
              static_cast<unsigned long long>(total.files), static_cast<unsigned long long>(total.folders),
              static_cast<unsigned long long>(total.others), static_cast<unsigned long long>(total.bytes),
              static_cast<unsigned long long>(total.errors));
  // Unreadable corners are reported, not fatal; an unreadable root is.
  return total.files + total.folders + total.others == 0 && total.errors != 0 ? 1 : 0;
}
