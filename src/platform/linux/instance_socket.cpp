// The hand-over channel on Linux: a Unix stream socket in the guard's private
// folder. A message is a header (tag and length, 32 bits each, little-endian)
// and its bytes; the listener answers one byte once it has read the message,
// and later the acknowledgement: the reply's length and the reply. The listener
// serves its senders side by side from one poll loop, each within its own time
// limits, so one that connects and stalls holds up nobody.

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/linux/instance_scope.h"
#include "platform/platform.h"
#include "util/threads.h"

namespace tallowmere::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kReceived = 1;
constexpr std::size_t kHeadBytes = 8;
constexpr std::uint32_t kMaxMessageBytes = 16u << 20;
constexpr std::uint32_t kMaxReplyBytes = 64u << 10;
// A later copy sends its message's head right after connecting; a connection
// that has sent none by then is dropped.
constexpr auto kHeadTime = 2s;
// How long one sender may take to deliver its whole message, or to take its acknowledgement.
constexpr auto kPeerTime = 5s;

enum class Io { done, timed_out, closed, failed };

// Waits until `fd` is ready for `events`.
Io wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Io::timed_out;
    pollfd ready{fd, events, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1'000'000)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Io::failed;
    if (n == 0) continue;
    return Io::done;
  }
}

Io write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Io::failed;
    if (auto ready = wait_ready(fd, POLLOUT, deadline); ready != Io::done) return ready;
  }
  return Io::done;
}

Io read_exact(int fd, char* out, std::size_t size, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd, out + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return Io::closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return Io::failed;
    if (auto ready = wait_ready(fd, POLLIN, deadline); ready != Io::done) return ready;
  }
  return Io::done;
}

std::string encode_u32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

std::uint32_t decode_u32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

std::optional<sockaddr_un> address_of(const InstanceScope& scope, const std::string& name) {
  const std::string path = scope.impl().path_of(name);
  sockaddr_un address{};
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

std::optional<ucred> peer_of(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  return peer;
}

bool set_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::unexpected<std::string> failure(const char* what, int code) {
  return std::unexpected(fmt::format("{}: {}", what, system_error_text(code)));
}

class SocketAck final : public InstanceAck {
 public:
  explicit SocketAck(int fd) : fd_(fd) {}
  int fd() const { return fd_.get(); }
  void send(std::string_view reply) override {
    if (reply.size() > kMaxReplyBytes) reply = reply.substr(0, kMaxReplyBytes);
    write_all(fd_.get(), encode_u32(static_cast<std::uint32_t>(reply.size())) + std::string(reply),
              Clock::now() + kPeerTime);
  }

 private:
  UniqueFd fd_;
};

// One sender the listener serves: its message as far as it has arrived.
struct Sender {
  std::unique_ptr<SocketAck> ack;  // owns the connection
  Clock::time_point head_deadline;
  Clock::time_point deadline;
  std::string bytes;  // the head, then the message's own bytes

  bool has_head() const { return bytes.size() >= kHeadBytes; }
  Clock::time_point due() const { return has_head() ? deadline : head_deadline; }
};

enum class Progress { waiting, complete, dropped };

// Takes what has arrived without waiting for more.
Progress take_arrived(Sender& sender) {
  char chunk[16 * 1024];
  for (;;) {
    std::size_t wanted = kHeadBytes;
    if (sender.has_head()) {
      const std::uint32_t size = decode_u32(sender.bytes.data() + 4);
      if (size > kMaxMessageBytes) return Progress::dropped;
      wanted += size;
    }
    if (sender.bytes.size() == wanted) return Progress::complete;
    const ssize_t n = ::recv(sender.ack->fd(), chunk, std::min(sizeof(chunk), wanted - sender.bytes.size()), 0);
    if (n > 0) {
      sender.bytes.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return Progress::waiting;
    return Progress::dropped;
  }
}

class SocketListener final : public InstanceListener {
 public:
  SocketListener(InstanceScope scope, std::string name, Handler handler)
      : scope_(std::move(scope)), name_(std::move(name)), handler_(std::move(handler)) {}

  std::expected<void, std::string> open(const sockaddr_un& address) {
    const int folder = scope_.impl().folder.get();
    listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listening_ < 0) return failure("socket", errno);
    // What is left under the name belongs to a copy that ended: the caller holds the instance lock.
    if (::unlinkat(folder, name_.c_str(), 0) != 0 && errno != ENOENT) return failure("unlink", errno);
    if (::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
      return failure("bind", errno);
    struct stat status {};
    if (::fstatat(folder, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return failure("stat", errno);
    bound_device_ = status.st_dev;
    bound_inode_ = status.st_ino;
    if (::listen(listening_, 64) != 0) return failure("listen", errno);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return failure("pipe", errno);
    wake_read_ = wake[0];
    wake_write_ = wake[1];
    auto thread = start_thread("single-instance", [this] { serve(); }, nullptr);
    if (!thread) return std::unexpected(thread.error());
    thread_ = std::move(*thread);
    return {};
  }

  ~SocketListener() override {
    if (thread_.joinable()) {
      const char wake = 1;
      [[maybe_unused]] auto ignored = ::write(wake_write_, &wake, 1);
      thread_.join();
    }
    // Only the socket this listener made: a later copy may have bound its own by now.
    struct stat status {};
    const int folder = scope_.impl().folder.get();
    if (bound_inode_ != 0 && ::fstatat(folder, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        status.st_dev == bound_device_ && status.st_ino == bound_inode_)
      ::unlinkat(folder, name_.c_str(), 0);
    for (int fd : {listening_, wake_read_, wake_write_})
      if (fd >= 0) ::close(fd);
  }

 private:
  void serve() {
    // However this loop ends, nobody is left connecting to a socket no one serves:
    // a later copy is refused at once instead of taking this copy for hung.
    struct CloseAtEnd {
      int& fd;
      ~CloseAtEnd() {
        ::close(fd);
        fd = -1;
      }
    } close_at_end{listening_};

    std::vector<Sender> senders;
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign({{listening_, POLLIN, 0}, {wake_read_, POLLIN, 0}});
      auto due = Clock::time_point::max();
      for (const Sender& sender : senders) {
        fds.push_back({sender.ack->fd(), POLLIN, 0});
        due = std::min(due, sender.due());
      }
      int wait_ms = -1;
      if (due != Clock::time_point::max())
        wait_ms = static_cast<int>(std::clamp<long long>(
            std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count(), 0, 60'000));
      if (::poll(fds.data(), fds.size(), wait_ms) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;

      const auto now = Clock::now();
      std::vector<Sender> still_waiting;
      for (std::size_t i = 0; i < senders.size(); ++i) {
        Sender& sender = senders[i];
        bool keep = false;
        // What goes wrong with one sender (its handler's failure included) ends that sender only.
        run_reporting_failure(
            "single-instance hand-over",
            [&] {
              const Progress progress = fds[i + 2].revents != 0 ? take_arrived(sender) : Progress::waiting;
              if (progress == Progress::complete) deliver(sender);
              keep = progress == Progress::waiting && now < sender.due();
            },
            nullptr);
        if (keep) still_waiting.push_back(std::move(sender));
      }
      senders.swap(still_waiting);
      if (fds[0].revents != 0) accept_waiting(senders);
    }
  }

  // Takes the connections waiting at the socket, a limit's worth per round so
  // that a flood of them cannot keep the loop here; beyond the limit, the
  // sender that has waited longest makes room.
  void accept_waiting(std::vector<Sender>& senders) {
    for (std::size_t taken = 0; taken < kMaxSenders; ++taken) {
      const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Out of descriptors: a moment's pause rather than a busy loop on a socket that stays readable.
        if (errno != EAGAIN) std::this_thread::sleep_for(50ms);
        return;
      }
      auto ack = std::make_unique<SocketAck>(fd);
      const auto peer = peer_of(fd);
      if (!peer || peer->uid != ::geteuid()) continue;
      if (senders.size() >= kMaxSenders) senders.erase(senders.begin());
      const auto accepted = Clock::now();
      senders.push_back(Sender{std::move(ack), accepted + kHeadTime, accepted + kPeerTime, {}});
    }
  }

  // The whole message is here: tell the sender, then hand it on.
  void deliver(Sender& sender) {
    if (::send(sender.ack->fd(), &kReceived, 1, MSG_NOSIGNAL) != 1) return;
    handler_(InstanceMessage{decode_u32(sender.bytes.data()), sender.bytes.substr(kHeadBytes)},
             std::move(sender.ack));
  }

  InstanceScope scope_;
  std::string name_;
  Handler handler_;
  int listening_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  dev_t bound_device_ = 0;
  ino_t bound_inode_ = 0;
  std::thread thread_;
};

class SocketLink final : public InstanceLink {
 public:
  SocketLink() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}

  std::expected<void, std::string> connect(const sockaddr_un& address, std::chrono::milliseconds timeout) {
    if (fd_.get() < 0) return failure("socket", errno);
    // A listener whose queue is full makes connect wait; the time limit bounds that.
    const timeval limit{static_cast<time_t>(timeout.count() / 1000),
                        static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    int rc = 0;
    do rc = ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return failure("connect", errno);
    const auto peer = peer_of(fd_.get());
    if (!peer) return failure("SO_PEERCRED", errno);
    peer_ = *peer;
    if (!set_non_blocking(fd_.get())) return failure("fcntl", errno);
    return {};
  }

  std::int64_t peer_pid() const override { return peer_.pid; }
  bool peer_is_this_user() const override { return peer_.uid == ::geteuid(); }

  Sent send(const InstanceMessage& message, std::chrono::milliseconds timeout) override {
    // The listener would drop it unread.
    if (message.bytes.size() > kMaxMessageBytes) return Sent::refused;
    const auto deadline = Clock::now() + timeout;
    const std::string frame =
        encode_u32(message.tag) + encode_u32(static_cast<std::uint32_t>(message.bytes.size())) + message.bytes;
    char received = 0;
    Io io = write_all(fd_.get(), frame, deadline);
    if (io == Io::done) io = read_exact(fd_.get(), &received, 1, deadline);
    if (io == Io::done) return received == kReceived ? Sent::received : Sent::refused;
    // The connection was taken (the system queues it for the listener); only a listener that does not run lets it wait.
    return io == Io::timed_out ? Sent::not_received : Sent::refused;
  }

  Ack wait_for_ack(std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    char header[4];
    auto io = read_exact(fd_.get(), header, sizeof(header), deadline);
    if (io != Io::done) return Ack{std::nullopt, io == Io::timed_out};
    const std::uint32_t size = decode_u32(header);
    if (size > kMaxReplyBytes) return Ack{};
    std::string reply(size, '\0');
    io = read_exact(fd_.get(), reply.data(), size, deadline);
    if (io != Io::done) return Ack{std::nullopt, io == Io::timed_out};
    return Ack{std::move(reply), false};
  }

 private:
  UniqueFd fd_;
  ucred peer_{};
};

}  // namespace

std::expected<std::unique_ptr<InstanceListener>, std::string> InstanceListener::start(const InstanceScope& scope,
                                                                                      const std::string& name,
                                                                                      Handler handler) {
  const auto address = address_of(scope, name);
  if (!address) return std::unexpected("socket name too long: " + name);
  auto listener = std::make_unique<SocketListener>(scope, name, std::move(handler));
  if (auto opened = listener->open(*address); !opened) return std::unexpected(opened.error());
  return listener;
}

std::expected<std::unique_ptr<InstanceLink>, std::string> InstanceLink::connect(const InstanceScope& scope,
                                                                                const std::string& name,
                                                                                std::chrono::milliseconds timeout) {
  const auto address = address_of(scope, name);
  if (!address) return std::unexpected("socket name too long: " + name);
  auto link = std::make_unique<SocketLink>();
  if (auto connected = link->connect(*address, timeout); !connected) return std::unexpected(connected.error());
  return link;
}

}  // namespace tallowmere::platform
