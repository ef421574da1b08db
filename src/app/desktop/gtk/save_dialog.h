#pragma once
// The native "save as" dialog the page asks for ("plugin:dialog|save").

#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>

namespace tallowmere::desktop {

inline constexpr const char* kSaveDialogCommand = "plugin:dialog|save";

// Window thread. Opens the dialog over `parent` in the folder of `suggested`
// with its file name filled in; `done` gets the chosen path, or nothing when
// the user cancelled.
void ask_save_path(GtkWindow* parent, const std::string& suggested,
                   std::function<void(std::optional<std::string> chosen)> done);

}  // namespace tallowmere::desktop
