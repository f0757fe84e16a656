#include "gtk_shell_impl.hpp"

namespace quarn::shell {
namespace {

struct Chooser {
  GtkFileChooserNative* dialog;
  FileChosen done;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* chooser = static_cast<Chooser*>(data);
  std::optional<std::filesystem::path> file;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      file = std::filesystem::path(name);
      g_free(name);
    }
  }
  auto done = std::move(chooser->done);
  g_object_unref(chooser->dialog);
  delete chooser;
  if (done) done(file);
}

void show_chooser(GtkShell::Impl& impl, GtkFileChooserAction action, const std::string& title,
                  const std::vector<FileFilter>& filters, const std::string& default_name,
                  const std::string& parent_label, FileChosen done) {
  WindowRecord* parent = impl.find(parent_label);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent ? GTK_WINDOW(parent->window) : nullptr, action,
      action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open", "_Cancel");
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), gtk_filter);
  }
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    if (!default_name.empty()) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), default_name.c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
  auto* chooser = new Chooser{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(&on_chooser_response), chooser);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void GtkShell::pick_file_to_open(const OpenFileDialog& dialog, FileChosen done) {
  show_chooser(*impl_, GTK_FILE_CHOOSER_ACTION_OPEN, dialog.title, dialog.filters, "",
               dialog.parent_label, std::move(done));
}

void GtkShell::pick_file_to_save(const SaveFileDialog& dialog, FileChosen done) {
  show_chooser(*impl_, GTK_FILE_CHOOSER_ACTION_SAVE, dialog.title, dialog.filters,
               dialog.default_name, dialog.parent_label, std::move(done));
}

}  // namespace quarn::shell
