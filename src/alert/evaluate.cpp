#include "alert/evaluate.h"

#include "alert/message.h"
#include "log/log.h"
#include "platform/http_client.h"
#include "util/path.h"

namespace tallowmere {

void evaluate_alert_rule(const AlertRule& rule, ArmedTable& armed, const AlertProbes& probes,
                         AlertNotifier* notifier) {
  const bool has_webhook = !rule.webhookUrl.empty();
  if (!rule.enabled || (!has_webhook && notifier == nullptr)) return;

  const auto space = probes.volume_space(scan_root_of(rule.driveLetter));
  if (!space || space->total_bytes == 0) return;
  const std::uint32_t used = used_percent(*space);
  const std::uint32_t threshold = effective_threshold(rule.thresholdPercent);

  if (armed.armed(rule.id)) {
    if (used < threshold) return;
    if (notifier != nullptr && armed.first_notice(rule.id)) notifier->notify({rule.driveLetter, used, threshold});
    if (has_webhook) {
      const auto sent = http_post_json(
          rule.webhookUrl, alert_message_body(rule.driveLetter, *space, threshold, probes.now()), kAlertPostLimits);
      if (!sent) {
        log::warn(log::kAlert, "webhook 发送失败（下轮重试）: {}", sent.error());
        return;
      }
    }
    log::info(log::kAlert, "告警已触发: {} {}% >= {}%", rule.driveLetter, used, threshold);
    armed.set(rule.id, false);
  } else if (std::uint64_t{used} + 2 < threshold) {
    armed.set(rule.id, true);
    log::info(log::kAlert, "告警复位: {} {}% < {}%", rule.driveLetter, used, threshold);
  }
}

}  // namespace tallowmere
