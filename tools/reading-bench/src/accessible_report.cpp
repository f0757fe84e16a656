#include "accessible_report.hpp"

#include <atspi/atspi.h>

#include <chrono>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <fmt/ostream.h>

namespace quarn::tools {
namespace {

constexpr int kMaxDepth = 32;
constexpr int kMaxChildren = 200;

// Milliseconds a call took, and its error when it failed.
struct Timed {
  double ms = 0;
  std::string error;
};

template <typename Call>
auto timed(Timed& timing, Call call) {
  GError* error = nullptr;
  const auto start = std::chrono::steady_clock::now();
  auto result = call(&error);
  timing.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  timing.error = error ? error->message : "";
  g_clear_error(&error);
  return result;
}

std::string took(const Timed& timing) {
  return timing.error.empty() ? fmt::format("{:.0f} ms", timing.ms)
                              : fmt::format("{:.0f} ms, failed: {}", timing.ms, timing.error);
}

std::string quoted(const char* text, std::size_t limit = 60) {
  std::string value = text ? text : "";
  if (value.size() > limit) value = value.substr(0, limit) + "…";
  std::string out = "\"";
  for (char c : value) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out + "\"";
}

std::string states_of(AtspiAccessible* accessible) {
  AtspiStateSet* set = atspi_accessible_get_state_set(accessible);
  std::string names;
  const std::pair<AtspiStateType, const char*> wanted[] = {
      {ATSPI_STATE_SHOWING, "showing"},   {ATSPI_STATE_VISIBLE, "visible"},
      {ATSPI_STATE_ACTIVE, "active"},     {ATSPI_STATE_FOCUSED, "focused"},
      {ATSPI_STATE_SELECTED, "selected"}, {ATSPI_STATE_EDITABLE, "editable"}};
  for (const auto& [state, name] : wanted) {
    if (set && atspi_state_set_contains(set, state))
      names += names.empty() ? name : std::string(",") + name;
  }
  if (set) g_object_unref(set);
  return names;
}

std::string extents_of(AtspiAccessible* accessible) {
  AtspiComponent* component = atspi_accessible_get_component_iface(accessible);
  if (!component) return "no component";
  GError* error = nullptr;
  AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
  g_object_unref(component);
  if (!rect) {
    g_clear_error(&error);
    return "no extents";
  }
  std::string text = fmt::format("({},{} {}x{})", rect->x, rect->y, rect->width, rect->height);
  g_free(rect);
  return text;
}

bool has_text(AtspiAccessible* accessible) {
  AtspiText* text = atspi_accessible_get_text_iface(accessible);
  if (text) g_object_unref(text);
  return text != nullptr;
}

std::string describe(AtspiAccessible* accessible) {
  GError* error = nullptr;
  gchar* role = atspi_accessible_get_role_name(accessible, &error);
  g_clear_error(&error);
  gchar* name = atspi_accessible_get_name(accessible, &error);
  g_clear_error(&error);
  const gint children = atspi_accessible_get_child_count(accessible, &error);
  g_clear_error(&error);
  std::string line = fmt::format("{} {} {} children={} [{}]{}", role ? role : "?", quoted(name, 30),
                                 extents_of(accessible), children, states_of(accessible),
                                 has_text(accessible) ? " text" : "");
  g_free(role);
  g_free(name);
  return line;
}

bool contains(AtspiAccessible* accessible, int x, int y) {
  AtspiComponent* component = atspi_accessible_get_component_iface(accessible);
  if (!component) return false;
  GError* error = nullptr;
  const bool inside = atspi_component_contains(component, x, y, ATSPI_COORD_TYPE_SCREEN, &error);
  g_clear_error(&error);
  g_object_unref(component);
  return inside;
}

// The first accessible with text below `parent` whose extents hold the
// point, or whose extents are unknown (-1) while it is showing.
AtspiAccessible* text_child_at(AtspiAccessible* parent, int x, int y, int depth) {
  if (depth > 12) return nullptr;
  GError* error = nullptr;
  const gint count = std::min(atspi_accessible_get_child_count(parent, &error), kMaxChildren);
  g_clear_error(&error);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(parent, i, &error);
    g_clear_error(&error);
    if (!child) continue;
    AtspiComponent* component = atspi_accessible_get_component_iface(child);
    AtspiRect* rect = component
                          ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error)
                          : nullptr;
    g_clear_error(&error);
    if (component) g_object_unref(component);
    const bool unknown = rect && (rect->width < 0 || rect->height < 0);
    const bool holds = rect && rect->x <= x && x < rect->x + rect->width && rect->y <= y &&
                       y < rect->y + rect->height;
    g_free(rect);
    if (holds || unknown) {
      if (holds && has_text(child)) return child;
      if (AtspiAccessible* deeper = text_child_at(child, x, y, depth + 1)) {
        g_object_unref(child);
        return deeper;
      }
    }
    g_object_unref(child);
  }
  return nullptr;
}

void report_text(AtspiAccessible* accessible, int x, int y, std::ostream& out) {
  AtspiText* text = atspi_accessible_get_text_iface(accessible);
  if (!text) return;
  Timed timing;
  const gint count =
      timed(timing, [&](GError** e) { return atspi_text_get_character_count(text, e); });
  fmt::print(out, "  character count: {} ({})\n", count, took(timing));
  const gint offset = timed(timing, [&](GError** e) {
    return atspi_text_get_offset_at_point(text, x, y, ATSPI_COORD_TYPE_SCREEN, e);
  });
  fmt::print(out, "  offset at the point (screen): {} ({})\n", offset, took(timing));
  const gint window_offset = timed(timing, [&](GError** e) {
    return atspi_text_get_offset_at_point(text, x, y, ATSPI_COORD_TYPE_WINDOW, e);
  });
  fmt::print(out, "  offset at the point (window): {} ({})\n", window_offset, took(timing));
  if (offset >= 0) {
    const std::pair<AtspiTextGranularity, const char*> units[] = {
        {ATSPI_TEXT_GRANULARITY_WORD, "word"},
        {ATSPI_TEXT_GRANULARITY_SENTENCE, "sentence"},
        {ATSPI_TEXT_GRANULARITY_LINE, "line"},
        {ATSPI_TEXT_GRANULARITY_PARAGRAPH, "paragraph"}};
    for (const auto& [unit, name] : units) {
      AtspiTextRange* range = timed(timing, [&](GError** e) {
        return atspi_text_get_string_at_offset(text, offset, unit, e);
      });
      fmt::print(out, "  {} at the offset: {} ({})\n", name,
                 range ? quoted(range->content, 90) : "none", took(timing));
      if (range) {
        g_free(range->content);
        g_free(range);
      }
    }
    AtspiRect* rect = timed(timing, [&](GError** e) {
      return atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, e);
    });
    fmt::print(
        out, "  character extents: {} ({})\n",
        rect ? fmt::format("({},{} {}x{})", rect->x, rect->y, rect->width, rect->height) : "none",
        took(timing));
    g_free(rect);
  }
  g_object_unref(text);
}

}  // namespace

int report_accessible_at(int x, int y, const ReportOptions& options, std::ostream& out) {
  atspi_init();
  if (options.like_quarn) {
    atspi_set_main_context(g_main_context_new());
    atspi_set_timeout(250, 2000);
  }
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) {
    fmt::print(out, "no accessibility registry\n");
    return 1;
  }
  Timed timing;
  GError* error = nullptr;
  const gint applications = atspi_accessible_get_child_count(desktop, &error);
  g_clear_error(&error);
  bool found = false;
  for (gint a = 0; a < applications; ++a) {
    AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, a, &error);
    g_clear_error(&error);
    if (!application) continue;
    const gint frames = atspi_accessible_get_child_count(application, &error);
    g_clear_error(&error);
    for (gint f = 0; f < frames && !found; ++f) {
      AtspiAccessible* frame = atspi_accessible_get_child_at_index(application, f, &error);
      g_clear_error(&error);
      if (!frame || !contains(frame, x, y)) {
        if (frame) g_object_unref(frame);
        continue;
      }
      found = true;
      gchar* name = atspi_accessible_get_name(application, &error);
      g_clear_error(&error);
      gchar* toolkit = atspi_accessible_get_toolkit_name(application, &error);
      g_clear_error(&error);
      gchar* version = atspi_accessible_get_toolkit_version(application, &error);
      g_clear_error(&error);
      fmt::print(out, "application {} (toolkit {} {}, process {})\n", quoted(name),
                 toolkit ? toolkit : "?", version ? version : "?",
                 atspi_accessible_get_process_id(application, nullptr));
      g_free(name);
      g_free(toolkit);
      g_free(version);
      fmt::print(out, "frame: {}\n", describe(frame));
      AtspiAccessible* current = frame;
      for (int depth = 0; depth < kMaxDepth; ++depth) {
        AtspiComponent* component = atspi_accessible_get_component_iface(current);
        if (!component) break;
        AtspiAccessible* child = timed(timing, [&](GError** e) {
          return atspi_component_get_accessible_at_point(component, x, y, ATSPI_COORD_TYPE_SCREEN,
                                                         e);
        });
        g_object_unref(component);
        fmt::print(out, "accessible at the point [{}]: {} ({})\n", depth,
                   child ? describe(child) : "none", took(timing));
        if (!child || child == current) {
          if (child) g_object_unref(child);
          break;
        }
        g_object_unref(current);
        current = child;
      }
      AtspiAccessible* reader = nullptr;
      if (has_text(current)) {
        reader = static_cast<AtspiAccessible*>(g_object_ref(current));
      } else {
        AtspiAccessible* ancestor = static_cast<AtspiAccessible*>(g_object_ref(current));
        for (int depth = 0; depth < 8 && ancestor && !has_text(ancestor); ++depth) {
          AtspiAccessible* parent =
              timed(timing, [&](GError** e) { return atspi_accessible_get_parent(ancestor, e); });
          fmt::print(out, "parent: {} ({})\n", parent ? describe(parent) : "none", took(timing));
          g_object_unref(ancestor);
          ancestor = parent;
        }
        if (ancestor && has_text(ancestor)) {
          reader = ancestor;
          fmt::print(out, "text on an ancestor\n");
        } else {
          if (ancestor) g_object_unref(ancestor);
          const auto start = std::chrono::steady_clock::now();
          reader = text_child_at(current, x, y, 0);
          fmt::print(
              out, "text below, among the children holding the point: {} ({:.0f} ms)\n",
              reader ? describe(reader) : "none",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count());
        }
      }
      if (reader) {
        report_text(reader, x, y, out);
        g_object_unref(reader);
      }
      g_object_unref(current);
    }
    g_object_unref(application);
    if (found) break;
  }
  g_object_unref(desktop);
  if (!found) fmt::print(out, "no application's frame holds the point {},{}\n", x, y);
  return found ? 0 : 1;
}

}  // namespace quarn::tools
