/* A small GTK window for the input platform's tests on a virtual display: a
 * text view with known text and a password entry. It answers commands on
 * its standard input, one per line, with one line on its standard output:
 *
 *   locate WORD [N]     "at X Y W H": the screen rectangle of the N-th WORD (0 first)
 *   select WORDS        selects WORDS (the rest of the line) and focuses the text: "ok"
 *   password            "at X Y W H": the password entry
 *   text                "text BASE16": the text view's whole text
 *   own-clipboard N     takes the clipboard with UTF8_STRING "before copy", text/html
 *                       "<b>before</b>" and application/x-quarn-test of N bytes: "ok"
 *   read-clipboard T    "data BASE16" of target T, or "none"
 *   quit
 *
 * It prints "ready" once its window is on the screen and focused. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Main creates the three widgets before the main loop starts, so the command handlers use them
   without null checks. */
static GtkWidget* view;
static GtkWidget* password;
static GtkWidget* window;
/* Kept outside own_clipboard because GTK asks for the bytes later, in clipboard_get, when some
   program requests them. */
static guint test_payload_size;

/* The flush matters: stdout into a pipe is block buffered, so without it the driving test would
   wait for an answer still held in this process. */
static void reply(const char* line) {
  fputs(line, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

/* Hex keeps newlines and zero bytes in the data from breaking the one-line answer: prefix "text "
   with the bytes of "A\n" gives "text 410a". Size 0 gives the bare prefix. */
static void reply_hex(const char* prefix, const guchar* data, gsize size) {
  GString* line = g_string_new(prefix);
  for (gsize i = 0; i < size; ++i) g_string_append_printf(line, "%02x", data[i]);
  reply(line->str);
  g_string_free(line, TRUE);
}

/* Takes x and y relative to surface and adds its origin on the screen: x 10 in a surface at 40 is
   reported as 50. Width and height pass through unchanged. */
static void reply_rect(GdkWindow* surface, int x, int y, int width, int height) {
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(surface, &origin_x, &origin_y);
  char line[128];
  snprintf(line, sizeof line, "at %d %d %d %d", origin_x + x, origin_y + y, width, height);
  reply(line);
}

/* Use start and end after TRUE only. When a later occurrence is missing, they may still hold an
   earlier match. */
static gboolean find_word(const char* word, int occurrence, GtkTextIter* start, GtkTextIter* end) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter from;
  gtk_text_buffer_get_start_iter(buffer, &from);
  for (int n = 0; n <= occurrence; ++n) {
    if (!gtk_text_iter_forward_search(&from, word, 0, start, end, NULL)) return FALSE;
    /* Going on from the end of the match means matches do not overlap: "aa" in "aaaa" is found at
       offsets 0 and 2. */
    from = *end;
  }
  return TRUE;
}

/* The width runs from the left edge of the first character to the left edge of the one after the
   word, which holds while both are on the same display line. */
static void locate(const char* word, int occurrence) {
  GtkTextIter start, end;
  if (!find_word(word, occurrence, &start, &end)) return reply("none");
  GdkRectangle first, last;
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &start, &first);
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &end, &last);
  int x, y;
  /* Iterator locations are in buffer coordinates, which ignore scrolling. The conversion makes
     them relative to the text subwindow, the same one whose origin reply_rect adds. */
  gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT, first.x, first.y,
                                        &x, &y);
  GdkWindow* text_window = gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT);
  reply_rect(text_window, x, y, last.x - first.x, first.height);
}

/* GTK calls this once per request. The info value is the last number of the matching entry in
   own_clipboard's target table, so the two must be changed together. */
static void clipboard_get(GtkClipboard* clipboard, GtkSelectionData* data, guint info,
                          gpointer user) {
  (void)clipboard;
  (void)user;
  if (info == 0) {
    gtk_selection_data_set_text(data, "before copy", -1);
  } else if (info == 1) {
    /* 8 is the number of bits per unit, and 13 is the length of the markup without its terminating
       zero. */
    gtk_selection_data_set(data, gdk_atom_intern("text/html", FALSE), 8,
                           (const guchar*)"<b>before</b>", 13);
  } else {
    guchar* payload = g_malloc(test_payload_size);
    /* Byte i is (i * 7 + 3) modulo 256: 3, 10, 17 and so on, with byte 37 wrapping from 262 to 6.
       A reader can therefore compute what it should receive for a given size. */
    for (guint i = 0; i < test_payload_size; ++i) payload[i] = (guchar)(i * 7 + 3);
    gtk_selection_data_set(data, gdk_atom_intern("application/x-quarn-test", FALSE), 8, payload,
                           (gint)test_payload_size);
    /* GTK has made its own copy of the payload by now. */
    g_free(payload);
  }
}

/* Nothing to release: the payload is built anew per request and the user pointer is NULL. */
static void clipboard_clear(GtkClipboard* clipboard, gpointer user) {
  (void)clipboard;
  (void)user;
}

static void own_clipboard(guint size) {
  static const GtkTargetEntry targets[] = {
      {"UTF8_STRING", 0, 0}, {"text/html", 0, 1}, {"application/x-quarn-test", 0, 2}};
  /* Set before the clipboard is claimed, so that a request answered under the new ownership has
     the new size. */
  test_payload_size = size;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gboolean owned =
      gtk_clipboard_set_with_data(clipboard, targets, 3, clipboard_get, clipboard_clear, NULL);
  reply(owned ? "ok" : "failed");
}

static void read_clipboard(const char* target) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkSelectionData* data =
      gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
  /* A negative length marks a failed retrieval. Length 0 is a valid answer and gives "data "
     without digits. */
  if (!data || gtk_selection_data_get_length(data) < 0) {
    if (data) gtk_selection_data_free(data);
    return reply("none");
  }
  reply_hex("data ", gtk_selection_data_get_data(data), (gsize)gtk_selection_data_get_length(data));
  gtk_selection_data_free(data);
}

static gboolean on_command(GIOChannel* channel, GIOCondition condition, gpointer user) {
  (void)user;
  /* The hang-up is tested before reading, so a driver has to keep its end of the pipe open until
     it has its last answer. */
  if (condition & (G_IO_HUP | G_IO_ERR)) {
    gtk_main_quit();
    return FALSE;
  }
  gchar* line = NULL;
  if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL || !line) {
    gtk_main_quit();
    return FALSE;
  }
  /* The line still carries its newline here; left in place, "quit\n" would not match "quit". */
  g_strchomp(line);
  gchar** parts = g_strsplit(line, " ", 3);
  const char* command = parts[0] ? parts[0] : "";
  if (strcmp(command, "locate") == 0 && parts[1]) {
    locate(parts[1], parts[2] ? atoi(parts[2]) : 0);
  } else if (strcmp(command, "select") == 0 && parts[1]) {
    GtkTextIter start, end;
    /* The phrase is taken from line, which g_strsplit leaves intact, because parts would cut it at
       spaces: "select two words" searches for "two words". */
    if (find_word(line + strlen("select "), 0, &start, &end)) {
      gtk_text_buffer_select_range(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), &start, &end);
      gtk_widget_grab_focus(view);
      reply("ok");
    } else {
      reply("none");
    }
  } else if (strcmp(command, "password") == 0) {
    GtkAllocation area;
    gtk_widget_get_allocation(password, &area);
    reply_rect(gtk_widget_get_window(password), area.x, area.y, area.width, area.height);
  } else if (strcmp(command, "text") == 0) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    reply_hex("text ", (const guchar*)text, strlen(text));
    g_free(text);
  } else if (strcmp(command, "own-clipboard") == 0) {
    own_clipboard(parts[1] ? (guint)atoi(parts[1]) : 16);
  } else if (strcmp(command, "read-clipboard") == 0 && parts[1]) {
    read_clipboard(parts[1]);
  } else if (strcmp(command, "quit") == 0) {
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

/* The first drawing of the view shows that it is laid out, so positions can be asked for.
   Disconnecting keeps "ready" to a single line, and the NULL here has to match the data given when
   connecting. Returning FALSE lets the view's own drawing go on. */
static gboolean on_first_draw(GtkWidget* widget, cairo_t* cr, gpointer user) {
  (void)cr;
  (void)user;
  g_signal_handlers_disconnect_by_func(widget, on_first_draw, NULL);
  g_timeout_add(50, announce_ready, NULL);
  return FALSE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gchar* text = NULL;
  if (argc < 2 || !g_file_get_contents(argv[1], &text, NULL, NULL)) {
    fprintf(stderr, "usage: %s TEXT-FILE\n", argv[0]);
    return 2;
  }
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Quarn test window");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 500);
  gtk_window_move(GTK_WINDOW(window), 40, 30);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  view = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text, -1);
  gtk_widget_set_vexpand(view, TRUE);
  password = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
  gtk_entry_set_text(GTK_ENTRY(password), "hunter secret");
  gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), password, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "draw", G_CALLBACK(on_first_draw), NULL);
  gtk_widget_show_all(window);

  GIOChannel* input = g_io_channel_unix_new(0);
  /* Commands sent early wait in the pipe until gtk_main runs, when the widgets exist. */
  g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_command, NULL);
  gtk_main();
  g_free(text);
  return 0;
}
