// A message window outside any shell, for a start that failed.
#include <gtk/gtk.h>

#include "quarn/shell/gtk_shell.hpp"

namespace quarn::shell {
namespace {

// The texts can be selected (the file's path copied), but none takes the
// focus: the Close button has it, so Return or Escape closes the window.
void make_texts_selectable(GtkWidget* widget, gpointer) {
  if (!GTK_IS_LABEL(widget)) return;
  gtk_label_set_selectable(GTK_LABEL(widget), TRUE);
  gtk_widget_set_can_focus(widget, FALSE);
}

}  // namespace

bool show_error_window(const std::string& title, const std::string& headline,
                       const std::string& body) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), FALSE);
  gtk_container_foreach(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
      &make_texts_selectable, nullptr);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Unmapped before the process goes on (and ends).
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace quarn::shell
