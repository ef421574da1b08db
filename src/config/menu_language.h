#pragma once
// Whether the tray speaks Chinese (MenuLangZh).

#include <optional>
#include <string>

namespace tallowmere {

// After a settings change: the chosen locale, else "zh-CN", begins with "zh".
bool menu_lang_zh_for_locale(const std::optional<std::string>& locale);

// At start-up: the chosen locale; else LANG, or LANGUAGE when LANG is absent;
// else the user's own language settings.
bool menu_lang_zh_at_startup(const std::optional<std::string>& locale, const std::optional<std::string>& lang,
                             const std::optional<std::string>& language, bool user_language_is_chinese);

}  // namespace tallowmere
