#include "test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tallowmere::test {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tallowmere-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

namespace {

const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR", "PATH", "DBUS_SESSION_BUS_ADDRESS",
                             "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "DISPLAY", "WAYLAND_DISPLAY"};

}  // namespace

ScratchEnv::ScratchEnv() {
  for (const char* name : kVariables) {
    const char* value = std::getenv(name);
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::filesystem::create_directories(temp_dir());
  std::filesystem::create_directories(root() / "bin");
  const auto opener = root() / "bin" / "xdg-open";
  write_text(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + (root() / "opener.log").string() + "\"\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);

  setenv("HOME", root().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root() / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root() / "data").c_str(), 1);
  setenv("TMPDIR", temp_dir().c_str(), 1);
  setenv("PATH", ((root() / "bin").string() + ":" + saved_["PATH"].value_or("/usr/bin:/bin")).c_str(), 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The user's real runtime folder stays out of tests; those that want one set it.
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("XDG_CACHE_HOME");  // the cache is then $HOME/.cache, inside the scratch folder
}

ScratchEnv::~ScratchEnv() {
  for (const auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

std::vector<std::string> ScratchEnv::opener_calls() const {
  std::vector<std::string> calls;
  std::istringstream in(read_text(root() / "opener.log"));
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

std::vector<std::string> ScratchEnv::wait_for_opener_calls(std::size_t count) const {
  for (int i = 0; i < 500; ++i) {
    auto calls = opener_calls();
    if (calls.size() >= count) return calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return opener_calls();
}

HttpResponse http_request(std::uint16_t port, const std::string& method, const std::string& target,
                          const std::map<std::string, std::string>& headers, const std::string& body) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("connect failed");
  }
  std::string request = method + " " + target + " HTTP/1.1\r\n";
  if (!headers.contains("Host")) request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buffer[65536];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, static_cast<std::size_t>(n));
  close(fd);

  HttpResponse response;
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return response;
  std::istringstream head(raw.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  response.status = std::stoi(line.substr(line.find(' ') + 1, 3));
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    response.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  response.body = raw.substr(head_end + 4);
  return response;
}

std::vector<std::filesystem::path> files_starting_with(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  return found;
}

}  // namespace tallowmere::test

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tallowmere::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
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

ChildProcess::~ChildProcess() {
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
}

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
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

void ChildProcess::send_signal(int signal_number) { kill(pid_, signal_number); }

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

}  // namespace tallowmere::test

namespace tallowmere::test {

EventStream::EventStream(std::uint16_t port, const std::string& token) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect the event stream");
  const std::string request = "GET /ipc/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nX-Tallowmere-Token: " + token + "\r\nAccept: text/event-stream\r\n\r\n";
  send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
  // The host subscribes before it answers: once the head is here, no event is missed.
  while (buffer_.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd_, POLLIN, 0};
    char chunk[4096];
    if (poll(&p, 1, 10000) <= 0) throw std::runtime_error("event stream did not answer");
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) throw std::runtime_error("event stream closed");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

EventStream::~EventStream() {
  if (fd_ >= 0) close(fd_);
}

std::optional<EventStream::Event> EventStream::next(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (!head_read_) {
      if (auto end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
        buffer_.erase(0, end + 4);
        head_read_ = true;
      }
    }
    while (head_read_) {
      auto end = buffer_.find("\n\n");
      if (end == std::string::npos) break;
      std::istringstream lines(buffer_.substr(0, end));
      buffer_.erase(0, end + 2);
      Event event;
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("event: ")) event.name = line.substr(7);
        if (line.starts_with("data: ")) event.data = line.substr(6);
      }
      if (!event.name.empty()) return event;  // a comment block has no name
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::vector<EventStream::Event> EventStream::until(const std::string& name, std::chrono::milliseconds timeout) {
  std::vector<Event> events;
  while (auto event = next(timeout)) {
    events.push_back(*event);
    if (event->name == name) break;
  }
  return events;
}

TreeCounts make_tree(const std::filesystem::path& root, int folders, int files_per_folder) {
  TreeCounts counts;
  std::filesystem::create_directories(root);
  for (int d = 0; d < folders; ++d) {
    // Two levels, so the tree has depth.
    const auto folder = root / ("group" + std::to_string(d % 7)) / ("folder" + std::to_string(d));
    std::filesystem::create_directories(folder);
    for (int f = 0; f < files_per_folder; ++f) {
      const std::size_t size = static_cast<std::size_t>((d * 131 + f * 17) % 5000);
      write_text(folder / ("file" + std::to_string(f) + ".bin"), std::string(size, 'x'));
      counts.files += 1;
      counts.bytes += size;
    }
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_directory()) counts.folders += 1;
  return counts;
}

}  // namespace tallowmere::test
