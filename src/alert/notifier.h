#pragma once
// How a fired alert reaches the person at the desk. The engine knows only this
// interface; a host with a window hands in its own (the desktop's notification
// service, the tray's balloon), the server program none.

#include <cstdint>
#include <string>

namespace tallowmere {

struct AlertNotice {
  std::string drive;  // as the rule names it
  std::uint32_t usedPercent = 0;
  std::uint32_t thresholdPercent = 0;  // the effective (clamped) threshold

  bool operator==(const AlertNotice&) const = default;
};

class AlertNotifier {
 public:
  virtual ~AlertNotifier() = default;
  // Called on the engine's thread; must return soon (a short time limit on any
  // exchange), and shows nothing when no one can show it.
  virtual void notify(const AlertNotice& notice) = 0;
};

}  // namespace tallowmere
