/* The sample window of the end-to-end run: known English text in a large
 * font and one line in Russian, shown by GTK with its accessibility bridge
 * (the run starts it with GTK_MODULES=gail:atk-bridge), so that Quarn reads
 * it as it reads any other application. It answers commands on its
 * standard input, one per line, with one line on its standard output:
 *
 *   locate WORD [N]   "at X Y W H": the screen rectangle of the N-th WORD (0 first), or "none"
 *   quit
 *
 * It prints "ready" once its window is drawn and focused. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char kText[] =
    "Finding the old letters in the attic was pure serendipity.\n"
    "Reading every evening keeps the mind curious and calm.\n"
    "Это короткая строка на русском языке.\n";

static GtkWidget* view;
static GtkWidget* window;

static void reply(const char* line) {
  fputs(line, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

static void locate(const char* word, int occurrence) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter from, start, end;
  gtk_text_buffer_get_start_iter(buffer, &from);
  for (int n = 0; n <= occurrence; ++n) {
    if (!gtk_text_iter_forward_search(&from, word, 0, &start, &end, NULL)) return reply("none");
    from = end;
  }
  GdkRectangle first, last;
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &start, &first);
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &end, &last);
  int x, y, origin_x = 0, origin_y = 0;
  gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT, first.x, first.y,
                                        &x, &y);
  gdk_window_get_origin(gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT),
                        &origin_x, &origin_y);
  char line[128];
  snprintf(line, sizeof line, "at %d %d %d %d", origin_x + x, origin_y + y, last.x - first.x,
           first.height);
  reply(line);
}

static gboolean on_command(GIOChannel* channel, GIOCondition condition, gpointer user) {
  (void)user;
  gchar* line = NULL;
  if ((condition & (G_IO_HUP | G_IO_ERR)) ||
      g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL || !line) {
    gtk_main_quit();
    return FALSE;
  }
  g_strchomp(line);
  gchar** parts = g_strsplit(line, " ", 3);
  if (parts[0] && strcmp(parts[0], "locate") == 0 && parts[1]) {
    locate(parts[1], parts[2] ? atoi(parts[2]) : 0);
  } else if (parts[0] && strcmp(parts[0], "quit") == 0) {
    gtk_main_quit();
  } else {
    reply("unknown");
  }
  g_strfreev(parts);
  g_free(line);
  return TRUE;
}

static gboolean announce_ready(gpointer user) {
  (void)user;
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(view);
  reply("ready");
  return G_SOURCE_REMOVE;
}

static gboolean on_first_draw(GtkWidget* widget, cairo_t* cr, gpointer user) {
  (void)cr;
  (void)user;
  g_signal_handlers_disconnect_by_func(widget, on_first_draw, NULL);
  g_timeout_add(50, announce_ready, NULL);
  return FALSE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Sample text");
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 260);
  gtk_window_move(GTK_WINDOW(window), 40, 40);

  /* Large dark text on white: what a reader points at, and clear enough
   * for text recognition of a dragged area. */
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      style, "textview, textview text { font: 26px 'DejaVu Sans'; color: #111; background: #fff; }",
      -1, NULL);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  view = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_pixels_below_lines(GTK_TEXT_VIEW(view), 18);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 24);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 24);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), kText, -1);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "draw", G_CALLBACK(on_first_draw), NULL);

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_command, NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
