#include "app/desktop/tray.h"

namespace tallowmere::desktop {

TrayTexts tray_texts(bool menu_lang_zh) {
  if (menu_lang_zh) return {"打开塔洛米尔", "退出", "塔洛米尔 Tallowmere - 磁盘空间分析与安全清理"};
  return {"Open Tallowmere", "Quit", "Tallowmere - Disk space analyzer & safe cleaner"};
}

}  // namespace tallowmere::desktop
