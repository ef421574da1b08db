#include "app/instance/primary.h"

#include "app/instance/protocol.h"
#include "log/log.h"

namespace tallowmere::instance {
namespace {

struct Delivery {
  HandOver hand_over;
  std::unique_ptr<platform::InstanceAck> ack;
};

}  // namespace

struct Primary::State {
  std::mutex mutex;
  PostToMain post;
  std::string reply;
  std::vector<std::shared_ptr<Delivery>> waiting;  // until the host attaches

  // The callback slot, locked only while the callback runs.
  std::mutex callback_mutex;
  OnHandOver on_hand_over;

  // On the main thread: the acknowledgement first, so a slow callback never
  // holds up the later copy.
  void run(Delivery& delivery) {
    std::string text;
    {
      std::lock_guard lock(mutex);
      text = reply;
    }
    delivery.ack->send(text);
    delivery.ack.reset();
    std::lock_guard lock(callback_mutex);
    if (on_hand_over) on_hand_over(delivery.hand_over);
  }

  void post_to_main(const PostToMain& poster, std::shared_ptr<Delivery> delivery, const std::shared_ptr<State>& self) {
    const bool posted = poster([self, delivery] { self->run(*delivery); });
    if (!posted) log::warn(kLog, "single-instance: run_on_main_thread failed; ACK will not be signaled");
  }

  // On the listener's thread.
  static void receive(const std::shared_ptr<State>& self, platform::InstanceMessage message,
                      std::unique_ptr<platform::InstanceAck> ack) {
    if (message.tag != kHandOverTag) return;
    auto delivery = std::make_shared<Delivery>(Delivery{decode_hand_over(message.bytes), std::move(ack)});
    PostToMain poster;
    {
      std::lock_guard lock(self->mutex);
      if (!self->post) {
        self->waiting.push_back(std::move(delivery));
        return;
      }
      poster = self->post;
    }
    self->post_to_main(poster, std::move(delivery), self);
  }
};

Primary::Primary(platform::InstanceScope scope, const std::string& endpoint_name, platform::NamedLock lock)
    : lock_(std::move(lock)), state_(std::make_shared<State>()) {
  auto listener = platform::InstanceListener::start(
      scope, endpoint_name,
      [state = state_](platform::InstanceMessage message, std::unique_ptr<platform::InstanceAck> ack) {
        State::receive(state, std::move(message), std::move(ack));
      });
  if (listener)
    listener_ = std::move(*listener);
  else
    log::warn(kLog, "single-instance: cannot listen for later copies ({})", listener.error());
}

Primary::~Primary() { stop_listening(); }

void Primary::attach(PostToMain post, OnHandOver on_hand_over) {
  {
    std::lock_guard lock(state_->callback_mutex);
    state_->on_hand_over = std::move(on_hand_over);
  }
  std::vector<std::shared_ptr<Delivery>> waiting;
  {
    std::lock_guard lock(state_->mutex);
    state_->post = post;
    waiting.swap(state_->waiting);
  }
  for (auto& delivery : waiting) state_->post_to_main(post, std::move(delivery), state_);
}

void Primary::set_reply(std::string reply) {
  std::lock_guard lock(state_->mutex);
  state_->reply = std::move(reply);
}

void Primary::stop_listening() { listener_.reset(); }

}  // namespace tallowmere::instance
