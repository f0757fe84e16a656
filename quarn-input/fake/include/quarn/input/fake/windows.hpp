#pragma once
// A desktop of windows, processes and monitors held as records.
//
//   auto windows = std::make_shared<fake::FakeWindowSystem>();
//   windows->add_monitor({.id = 1, .bounds = {0, 0, 1920, 1080},
//                         .work_area = {0, 0, 1920, 1040}, .dpi = 96, .primary = true});
//   windows->add_process({.id = 42, .image_path = "C:\\Apps\\editor.exe",
//                         .product_name = "Editor"});
//   windows->add_window({.id = 7, .rect = {100, 100, 900, 700}, .process_id = 42,
//                        .title = "notes.txt"});
//   windows->set_foreground(7);

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarn/input/window.hpp"

namespace quarn::input::fake {

struct FakeWindow {
  WindowId id = 0;
  IntRect rect{};
  std::optional<IntRect> frame{};  // the visible frame when it differs from rect
  std::uint32_t process_id = 0;
  std::optional<std::string> title{};
  bool desktop = false;
  WindowId parent = 0;  // 0: a top-level window
};

struct FakeProcess {
  std::uint32_t id = 0;
  std::optional<std::string> image_path{};  // none: the process cannot be opened
  std::optional<std::string> product_name{};
};

struct FakeMonitor {
  MonitorId id = 0;
  IntRect bounds{};
  IntRect work_area{};
  std::optional<std::uint32_t> dpi{};
  bool primary = false;
};

class FakeWindowSystem final : public WindowSystem {
 public:
  // Top-level windows added later lie above earlier ones.
  void add_window(FakeWindow window);
  void remove_window(WindowId id);
  void add_process(FakeProcess process);
  void add_monitor(FakeMonitor monitor);
  void set_foreground(WindowId window);
  void set_cursor(std::optional<Point> point);
  void set_notification_state(std::optional<std::uint32_t> state);
  void set_compositing(bool on);

  std::optional<Point> cursor_position() override;
  WindowId foreground_window() override;
  WindowId top_level_window_at(IntPoint point) override;
  std::optional<IntRect> visible_frame(WindowId window) override;
  std::optional<IntRect> window_rect(WindowId window) override;
  bool is_desktop_window(WindowId window) override;
  std::uint32_t window_process_id(WindowId window) override;
  std::optional<std::string> window_title(WindowId window) override;
  std::vector<WindowId> child_windows(WindowId window) override;
  std::optional<std::string> process_image_path(std::uint32_t process_id) override;
  std::optional<std::string> product_name(const std::string& image_path, WindowId window) override;
  MonitorId monitor_at(IntPoint point) override;
  MonitorId monitor_of_window(WindowId window) override;
  std::optional<MonitorFacts> monitor_facts(MonitorId monitor) override;
  std::optional<std::uint32_t> user_notification_state() override;
  bool compositing() override;

 private:
  const FakeWindow* find(WindowId id) const;

  mutable std::mutex mutex_;
  std::vector<FakeWindow> windows_{};
  std::vector<FakeProcess> processes_{};
  std::vector<FakeMonitor> monitors_{};
  WindowId foreground_ = 0;
  std::optional<Point> cursor_ = Point{};
  std::optional<std::uint32_t> notification_state_{};
  bool compositing_ = true;
};

}  // namespace quarn::input::fake
