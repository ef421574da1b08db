#pragma once
// Shared test helpers for both test programs: file text, scratch folders, a
// scratch environment for the program's own folders, a plain HTTP/1.1 client
// and the page's event stream for 127.0.0.1, small trees and a gate. The
// POSIX-only helpers (child processes, the fake opener's record) are in
// test_support_posix.h, which the Linux build sees through here.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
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

// Points the folders the program reads from the system into a scratch folder
// and restores them on destruction: its configuration under root()/config, its
// local data under root()/data, the temporary folder root()/tmp, home root().
// Linux: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR; XDG_RUNTIME_DIR and
// XDG_CACHE_HOME unset (so the cache is $HOME/.cache); a recording xdg-open
// first on PATH. Windows: USERPROFILE, TEMP and TMP, and the user's roaming
// and local application data folders, which the system keeps per user: one
// ScratchEnv at a time across processes there (later ones wait).
class ScratchEnv {
 public:
  ScratchEnv();
  ~ScratchEnv();
  ScratchEnv(const ScratchEnv&) = delete;
  ScratchEnv& operator=(const ScratchEnv&) = delete;
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path data_dir() const { return root() / "config" / "com.temk.tallowmere"; }
  std::filesystem::path log_dir() const { return root() / "data" / "com.temk.tallowmere" / "logs" / "logs"; }
  std::filesystem::path temp_dir() const { return root() / "tmp"; }
  // POSIX only: every argument list the fake xdg-open was started with, one call per line.
  std::vector<std::string> opener_calls() const;
  // POSIX only: waits (up to a few seconds) until the fake opener was called `count` times.
  std::vector<std::string> wait_for_opener_calls(std::size_t count) const;

 private:
  struct Saved;  // what the platform's setup changed, to put back
  ScratchDir dir_;
  std::unique_ptr<Saved> saved_;
};

// Sets a variable of this process where the program reads it; nullopt removes it.
void set_env(const std::string& name, const std::optional<std::string>& value);

// Only the current user may use `path`: mode 0600 for a file, 0700 for a folder on
// Linux; on Windows a protected access list with one entry, for the user.
bool private_to_user(const std::filesystem::path& path);
// False where the system does not keep the access lists set on files (Wine gives
// every file the same default list), so private_to_user cannot tell there.
bool files_keep_access_lists();

// Files that match "prefix*" in `folder`.
std::vector<std::filesystem::path> files_starting_with(const std::filesystem::path& folder, const std::string& prefix);

// Every line of the program's logs in `folder` ("tallowmere.log.*"), each from its
// level on ("WARN tallowmere_lib::scan: ..."), once what is queued is written.
std::vector<std::string> log_lines(const std::filesystem::path& folder);

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// One request on a fresh connection ("Connection: close"). Host defaults to 127.0.0.1:port.
HttpResponse http_request(std::uint16_t port, const std::string& method, const std::string& target,
                          const std::map<std::string, std::string>& headers = {}, const std::string& body = {});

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
  struct Connection;  // the socket, on Asio
  std::unique_ptr<Connection> connection_;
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

#ifndef _WIN32
#include "test_support_posix.h"
#endif
