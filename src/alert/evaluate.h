#pragma once
// One alert rule, once: measure its drive, fire or re-arm.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "alert/armed_table.h"
#include "alert/notifier.h"
#include "config/app_config.h"
#include "platform/http_client.h"
#include "platform/platform.h"
#include "util/time.h"

namespace tallowmere {

// What a rule is measured and stamped with; tests set the fill level and the time.
struct AlertProbes {
  std::function<std::optional<platform::VolumeSpace>(const std::string& root)> volume_space = platform::volume_space;
  std::function<SystemTime()> now = [] { return std::chrono::system_clock::now(); };
};

// Each webhook POST of a rule, and the test message sent to such an address.
inline constexpr HttpPostLimits kAlertPostLimits{.total = std::chrono::seconds(10), .max_redirects = 5};

// A rule fires (posts its message) when armed and its drive is at or above the
// threshold, and is armed again once the drive is more than 2 points below it.
// A failed post leaves the rule armed, so the next evaluation sends again.
// With a `notifier` a firing is also shown at the desk, once per firing even
// while the post is retried, and a rule without a webhook fires on the notice
// alone. Disabled rules, rules with neither a webhook nor a notifier and drives
// that cannot be measured are passed over without touching `armed`.
void evaluate_alert_rule(const AlertRule& rule, ArmedTable& armed, const AlertProbes& probes,
                         AlertNotifier* notifier = nullptr);

}  // namespace tallowmere
