#pragma once
// Test helpers that only POSIX systems offer: child processes on pipes (with
// their signals), raw Unix socket connections, and the fake xdg-open's record
// in ScratchEnv.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A plain connection to the Unix socket at `path` (reached through its open
// folder, so a long path works too), for playing a client that misbehaves.
class UnixConnection {
 public:
  // Throws when it cannot connect.
  explicit UnixConnection(const std::filesystem::path& path);
  ~UnixConnection();
  UnixConnection(UnixConnection&& other) noexcept;
  UnixConnection& operator=(UnixConnection&&) = delete;

  // Sends all of `bytes` (throws when that fails).
  void send(std::string_view bytes);
  // True once the other end has closed the connection, looked for up to `timeout`.
  bool closed_by_peer(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
};

}  // namespace tallowmere::test
