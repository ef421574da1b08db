#pragma once
// The system's side of the single-instance guard: named exclusive locks (the
// instance lock, and the gate later copies queue at), a message endpoint the
// first copy listens on, and the process calls a take-over needs. Linux: lock
// files (flock) and a Unix socket in a folder only this user can enter, the
// peer's user checked on both ends; Windows: named mutexes, a message window
// and an acknowledgement event.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/owned_handle.h"

namespace tallowmere::platform {

// Where one guard's named objects live.
class InstanceScope {
 public:
  // Linux: `folder` is opened once and must be a folder (not a link) that
  // belongs to this user and grants nobody else any access; every name is
  // then resolved in that very folder, whatever happens to its path later.
  static std::expected<InstanceScope, std::string> open(const std::filesystem::path& folder);

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit InstanceScope(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// An exclusive lock that one process holds at a time, until it is destroyed or
// the process ends in any way.
class NamedLock {
 public:
  struct Failure {
    bool timed_out = false;  // another holder kept it for the whole wait
    std::string detail;      // what to log: "timed out" or the system's text
  };
  // Waits up to `wait` (zero: one try) for the lock `name`, creating it when missing.
  static std::expected<NamedLock, Failure> acquire(const InstanceScope& scope, const std::string& name,
                                                   std::chrono::milliseconds wait);

  NamedLock(NamedLock&& other) noexcept = default;
  NamedLock& operator=(NamedLock&& other) noexcept = default;

 private:
  explicit NamedLock(std::intptr_t handle) : handle_(handle) {}
  // Closing the only handle of the open lock file releases the lock; the file
  // stays, so that every holder locks the same file.
  OwnedHandle handle_;
};

// One message between two copies: a tag saying what it is, and its bytes.
struct InstanceMessage {
  std::uint32_t tag = 0;
  std::string bytes;
};

// The first copy's answer to one message, sent from any thread once its main
// thread has taken the message up. Destroyed unsent, it tells the sender that
// no acknowledgement will come.
class InstanceAck {
 public:
  virtual ~InstanceAck() = default;
  virtual void send(std::string_view reply) = 0;
};

// The first copy's end. Senders are served side by side, so one that stalls
// holds up nobody; only messages of this same user reach the handler, after the
// sender was told it was received.
class InstanceListener {
 public:
  using Handler = std::function<void(InstanceMessage message, std::unique_ptr<InstanceAck> ack)>;
  // Linux: senders served at once; a newcomer beyond them drops the one that has waited longest.
  static constexpr std::size_t kMaxSenders = 16;
  // Listens under `name`, replacing what a copy that ended left there; the
  // handler runs on the listener's own thread, and what it throws is logged and
  // ends only that one message.
  static std::expected<std::unique_ptr<InstanceListener>, std::string> start(const InstanceScope& scope,
                                                                             const std::string& name, Handler handler);
  // Stops listening and removes the name.
  virtual ~InstanceListener() = default;
};

// A later copy's end of one hand-over.
class InstanceLink {
 public:
  // Fails when nobody listens under `name` (or the listener's queue stays full for `timeout`).
  static std::expected<std::unique_ptr<InstanceLink>, std::string> connect(const InstanceScope& scope,
                                                                           const std::string& name,
                                                                           std::chrono::milliseconds timeout);
  virtual ~InstanceLink() = default;

  // The listening process and whether it runs as this same user.
  virtual std::int64_t peer_pid() const = 0;
  virtual bool peer_is_this_user() const = 0;

  enum class Sent {
    received,      // the other end has the message
    not_received,  // it took the connection but did not take the message within the time: it does not answer
    refused,       // it turned the message away (closed the link, or is going away): it runs, just not for us now
  };
  // Sends `message` and waits up to `timeout` until the other end has received it.
  virtual Sent send(const InstanceMessage& message, std::chrono::milliseconds timeout) = 0;

  struct Ack {
    std::optional<std::string> reply;  // set when the acknowledgement came
    bool timed_out = false;            // else: the other end closed the link without one
  };
  virtual Ack wait_for_ack(std::chrono::milliseconds timeout) = 0;
};

// Another running process, held so that its checks and its termination reach
// that same process even if its id is given to a new one meanwhile.
class OtherProcess {
 public:
  static std::expected<std::unique_ptr<OtherProcess>, std::string> open(std::int64_t pid);
  virtual ~OtherProcess() = default;

  // The executable file it runs, when this user may see it.
  virtual std::expected<std::filesystem::path, std::string> executable() const = 0;
  // Its real and effective user are this process's effective user.
  virtual bool runs_as_this_user() const = 0;
  // Ends it at once (it cannot refuse or clean up).
  virtual std::expected<void, std::string> terminate() = 0;
  // True once it has ended, false when it still runs after `timeout`.
  virtual bool wait_for_exit(std::chrono::milliseconds timeout) = 0;
};

std::int64_t current_process_id();

// This process's command line as it was started, the program first.
std::vector<std::string> command_line();

}  // namespace tallowmere::platform
