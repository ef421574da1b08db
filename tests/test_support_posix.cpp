// The POSIX side of the test helpers: the scratch environment's variables and
// fake opener, child processes, raw socket connections.
#include "test_support_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "test_support.h"

// The current environment, including the scratch variables, is passed to every child process that
// posix_spawn starts.
extern char** environ;

namespace tallowmere::test {

namespace {

// These are the variables ScratchEnv saves before changing or clearing them. PATH must be among
// them, because the constructor reads its saved value.
const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR", "PATH", "DBUS_SESSION_BUS_ADDRESS",
                             "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "DISPLAY", "WAYLAND_DISPLAY"};

}  // namespace

struct ScratchEnv::Saved {
  // nullopt records a variable that was unset, so the destructor unsets it instead of setting it
  // to empty.
  std::map<std::string, std::optional<std::string>> variables;
};

// Values are saved before any are changed, so the destructor puts back the originals. The fake
// xdg-open goes into root()/bin, which is placed first on PATH, and each call appends one line to
// opener.log.
ScratchEnv::ScratchEnv() : saved_(std::make_unique<Saved>()) {
  auto& saved = saved_->variables;
  for (const char* name : kVariables) {
    const char* value = std::getenv(name);
    saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::filesystem::create_directories(temp_dir());
  std::filesystem::create_directories(root() / "bin");
  const auto opener = root() / "bin" / "xdg-open";
  // printf '%s\n' "$*" writes all the arguments, joined by spaces, as one line.
  write_text(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + (root() / "opener.log").string() + "\"\n");
  // owner_all is 0700, which makes the script runnable by its owner only.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);

  setenv("HOME", root().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root() / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root() / "data").c_str(), 1);
  setenv("TMPDIR", temp_dir().c_str(), 1);
  // For example, with root /tmp/s and no PATH set, PATH becomes "/tmp/s/bin:/usr/bin:/bin".
  setenv("PATH", ((root() / "bin").string() + ":" + saved["PATH"].value_or("/usr/bin:/bin")).c_str(), 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The user's real runtime folder stays out of tests; those that want one set it.
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("XDG_CACHE_HOME");  // the cache is then $HOME/.cache, inside the scratch folder
}

// Only the variables in kVariables are restored. Changes made through set_env to other names stay.
ScratchEnv::~ScratchEnv() {
  for (const auto& [name, value] : saved_->variables) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

// symlink_status judges a link itself rather than its target. The permissions must match exactly,
// 0700 for a directory and 0600 for anything else, so any group or other bit fails the check.
bool private_to_user(const std::filesystem::path& path) {
  using std::filesystem::perms;
  const auto status = std::filesystem::symlink_status(path);
  const perms wanted = std::filesystem::is_directory(status) ? perms::owner_all : perms::owner_read | perms::owner_write;
  return status.permissions() == wanted;
}

bool files_keep_access_lists() { return true; }

std::vector<std::string> ScratchEnv::opener_calls() const {
  std::vector<std::string> calls;
  std::istringstream in(read_text(root() / "opener.log"));
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

// The log is polled up to 500 times at 10 ms intervals, about 5 seconds. After that, the calls are
// returned even if there are fewer than count.
std::vector<std::string> ScratchEnv::wait_for_opener_calls(std::size_t count) const {
  for (int i = 0; i < 500; ++i) {
    auto calls = opener_calls();
    if (calls.size() >= count) return calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return opener_calls();
}

// posix_spawn takes argv[0] as a path and does not search PATH. Only standard output is
// redirected; the child inherits standard input and standard error.
ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // The child drops its copy of the read end. Together with the parent's close of the write end,
  // this makes the read end see end of file once the child closes its output.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  out_fd_ = fds[0];
}

// A child whose status wait() has already collected is neither killed nor waited for again.
ChildProcess::~ChildProcess() {
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
}

// Bytes after a newline stay in pending_ for the next call. On end of file or a read error,
// nullopt is returned even when pending_ holds a partial line.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto newline = pending_.find('\n'); newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    // A poll timeout, interruption or error loops back, so the deadline check decides.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

void ChildProcess::send_signal(int signal_number) { kill(pid_, signal_number); }

// The child is polled with WNOHANG every 5 ms. The status is kept, so later calls return it. For
// example, a child killed by signal 15 gives -15.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

UnixConnection::UnixConnection(const std::filesystem::path& path) {
  const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throw std::runtime_error("cannot open " + path.parent_path().string());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // For example, folder descriptor 7 and file "app.sock" give "/proc/self/fd/7/app.sock". This
  // stays short however deep the folder is.
  std::snprintf(address.sun_path, sizeof(address.sun_path), "/proc/self/fd/%d/%s", folder, path.filename().c_str());
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int connected = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  ::close(folder);
  if (connected != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot connect to " + path.string());
  }
}

UnixConnection::~UnixConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// The moved-from object keeps -1, so only one destructor closes the descriptor.
UnixConnection::UnixConnection(UnixConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

void UnixConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. Partial sends
    // loop on the rest.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot send on the test connection");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool UnixConnection::closed_by_peer(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The time left is rounded up, so for example 0.4 ms left becomes a 1 ms wait instead of a
    // poll that returns at once.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd_, POLLIN, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Whatever the other end sent before closing is read past.
    char byte = 0;
    // One byte is taken per pass, and data bytes are dropped. A read of 0 bytes, or a hard error
    // such as a reset, means the peer closed; EAGAIN or EINTR loops back to poll.
    const ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

}  // namespace tallowmere::test
