#pragma once
// Shared test helpers: scratch folders with their own HOME and XDG folders, a
// plain HTTP/1.1 client for 127.0.0.1, and a recording fake xdg-open.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallowmere::test {

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

// A fresh folder under the system temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return root_; }

 private:
  std::filesystem::path root_;
};

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR into a scratch folder,
// unsets XDG_RUNTIME_DIR and XDG_CACHE_HOME (so the cache is $HOME/.cache) and
// puts a recording xdg-open first on PATH; restores all on destruction.
class ScratchEnv {
 public:
  ScratchEnv();
  ~ScratchEnv();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path data_dir() const { return root() / "config" / "com.temk.tallowmere"; }
  std::filesystem::path log_dir() const { return root() / "data" / "com.temk.tallowmere" / "logs" / "logs"; }
  std::filesystem::path temp_dir() const { return root() / "tmp"; }
  // Every argument list the fake xdg-open was started with, one call per line.
  std::vector<std::string> opener_calls() const;
  // Waits (up to a few seconds) until the fake opener was called `count` times.
  std::vector<std::string> wait_for_opener_calls(std::size_t count) const;

 private:
  ScratchDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// One request on a fresh connection ("Connection: close"). Host defaults to 127.0.0.1:port.
HttpResponse http_request(std::uint16_t port, const std::string& method, const std::string& target,
                          const std::map<std::string, std::string>& headers = {}, const std::string& body = {});

// Files that match "prefix*" in `folder`.
std::vector<std::filesystem::path> files_starting_with(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace tallowmere::test

namespace tallowmere::test {

// A child process with its standard output on a pipe; killed if still running at the end.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output, or nullopt at its end or after `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void send_signal(int signal_number);
  // The exit code, -signal when killed, nullopt when still running after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

}  // namespace tallowmere::test

namespace tallowmere::test {

// A page's event stream: GET /ipc/events, read event by event.
class EventStream {
 public:
  EventStream(std::uint16_t port, const std::string& token);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  struct Event {
    std::string name;
    std::string data;
  };
  // The next event (comments skipped), or nullopt after `timeout`.
  std::optional<Event> next(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Events up to and including the first named `name`.
  std::vector<Event> until(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  int fd_ = -1;
  bool head_read_ = false;
  std::string buffer_;
};

// A tree of folders and files in `root`; returns {files, folders below root, total file bytes}.
struct TreeCounts {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
};
TreeCounts make_tree(const std::filesystem::path& root, int folders, int files_per_folder);

}  // namespace tallowmere::test

namespace tallowmere::test {

// Holds a worker at one point until the test lets it go, so cancellation is
// tested without racing a fast reader.
class Gate {
 public:
  // Called by the worker: announce arrival, then wait until opened.
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void wait_for_arrival() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return arrived_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};

}  // namespace tallowmere::test
