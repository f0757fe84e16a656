#include "gtk_shell_impl.hpp"

namespace quarn::shell {

Result<void, ShellError> GtkShell::write_clipboard_text(std::string_view text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  return {};
}

std::optional<std::string> GtkShell::read_clipboard_text() {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!text) return std::nullopt;
  std::string copy(text);
  g_free(text);
  return copy;
}

}  // namespace quarn::shell
