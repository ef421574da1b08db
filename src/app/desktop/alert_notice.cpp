#include "app/desktop/alert_notice.h"

#include <fmt/format.h>

namespace tallowmere::desktop {

NoticeTexts alert_notice_texts(const AlertNotice& notice, bool zh) {
  if (zh)
    return {"磁盘空间告警",
            fmt::format("{} 已用 {}%，达到告警阈值 {}%", notice.drive, notice.usedPercent, notice.thresholdPercent)};
  return {"Disk space alert", fmt::format("{} is {}% full (alert threshold {}%)", notice.drive, notice.usedPercent,
                                          notice.thresholdPercent)};
}

}  // namespace tallowmere::desktop
