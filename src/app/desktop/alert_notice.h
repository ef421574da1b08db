#pragma once
// Fired alerts as the desktop program shows them at the desk: a title and a
// line naming the volume, how full it is and the threshold, in the tray's language.

#include <atomic>
#include <functional>
#include <string>

#include "alert/notifier.h"

namespace tallowmere::desktop {

struct NoticeTexts {
  std::string title;
  std::string body;
};

// Chinese when `zh` (the tray's language), else English.
NoticeTexts alert_notice_texts(const AlertNotice& notice, bool zh);

// The engine's notifier in the window program: texts in the language the tray
// speaks at that moment, handed to the host's way of showing them.
class DesktopAlertNotifier final : public AlertNotifier {
 public:
  using Show = std::function<void(const NoticeTexts& texts)>;
  // `menu_lang_zh` must outlive the notifier.
  DesktopAlertNotifier(const std::atomic<bool>& menu_lang_zh, Show show)
      : menu_lang_zh_(menu_lang_zh), show_(std::move(show)) {}
  void notify(const AlertNotice& notice) override { show_(alert_notice_texts(notice, menu_lang_zh_.load())); }

 private:
  const std::atomic<bool>& menu_lang_zh_;
  Show show_;
};

}  // namespace tallowmere::desktop
