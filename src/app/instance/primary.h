#pragma once
// The first copy's side of the guard: it holds the instance lock for its whole
// life and takes hand-overs from later copies. Each hand-over is acknowledged
// from the host's main thread, so a later copy learns that the program still
// runs its loop and not only that its listener thread lives; the host's
// callback (show the window) runs right after.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/instance/hand_over.h"
#include "platform/instance.h"

namespace tallowmere::instance {

class Primary {
 public:
  // Runs `task` on the host's main thread; false when it cannot be delivered.
  using PostToMain = std::function<bool(std::function<void()> task)>;
  using OnHandOver = std::function<void(const HandOver& hand_over)>;

  // Holds `lock` and listens under `endpoint_name`; a listener that cannot
  // start is logged, and the lock is held all the same.
  Primary(platform::InstanceScope scope, const std::string& endpoint_name, platform::NamedLock lock);
  ~Primary();

  Primary(const Primary&) = delete;
  Primary& operator=(const Primary&) = delete;

  // Installs the host's main thread and its callback. Hand-overs that arrived
  // before wait for this (a later copy waits for their acknowledgement meanwhile).
  void attach(PostToMain post, OnHandOver on_hand_over);

  // The text later copies receive with their acknowledgement (the server's line).
  void set_reply(std::string reply);

  // Takes no more hand-overs and removes the endpoint; the lock stays held
  // until the process ends, so a later copy waits for the lock instead.
  void stop_listening();

  bool listening() const { return listener_ != nullptr; }

  struct State;

 private:
  platform::NamedLock lock_;
  std::shared_ptr<State> state_;
  std::unique_ptr<platform::InstanceListener> listener_;
};

}  // namespace tallowmere::instance
