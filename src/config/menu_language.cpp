#include "config/menu_language.h"

namespace tallowmere {
namespace {

bool begins_with_zh(const std::string& text) { return text.size() >= 2 && text.starts_with("zh"); }

}  // namespace

bool menu_lang_zh_for_locale(const std::optional<std::string>& locale) { return begins_with_zh(locale.value_or("zh-CN")); }

bool menu_lang_zh_at_startup(const std::optional<std::string>& locale, const std::optional<std::string>& lang,
                             const std::optional<std::string>& language, bool user_language_is_chinese) {
  if (locale) return begins_with_zh(*locale);
  const auto& taken = lang ? lang : language;
  if (taken && begins_with_zh(*taken)) return true;
  return user_language_is_chinese;
}

}  // namespace tallowmere
