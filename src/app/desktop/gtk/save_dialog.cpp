#include "app/desktop/gtk/save_dialog.h"

#include <filesystem>

namespace tallowmere::desktop {
namespace {

struct Pending {
  std::function<void(std::optional<std::string>)> done;
};

void answered(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = file;
      g_free(file);
    }
  }
  g_object_unref(dialog);
  pending->done(std::move(chosen));
}

}  // namespace

void ask_save_path(GtkWindow* parent, const std::string& suggested,
                   std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const std::filesystem::path path(suggested);
  gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(&answered), new Pending{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace tallowmere::desktop
