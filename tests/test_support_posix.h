#pragma once
// Test helpers that only POSIX systems offer: child processes on pipes (with
// their signals), and the fake xdg-open's record in ScratchEnv.

#include <chrono>
#include <optional>
#include <string>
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

}  // namespace tallowmere::test
