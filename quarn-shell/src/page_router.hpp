#pragma once
// What both shells do with a page's invoke and with events, apart from the
// transport: the four event operations, the refusal of every other shell
// operation, the hand-over to the command handler, the listeners of each
// page and the native listeners. UI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarn/shell/shell.hpp"

namespace quarn::shell::detail {

class PageRouter {
 public:
  // Hands one event to one page callback; the envelope is
  // {"event":...,"id":<registration id>,"payload":...}.
  using PageDelivery = std::function<void(const std::string& label, std::uint64_t callback_id,
                                          std::string envelope_json)>;

  explicit PageRouter(PageDelivery deliver) : deliver_(std::move(deliver)) {}

  void set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }

  // A command from the page in window `label`.
  void invoke(std::string label, std::string command, nlohmann::json args, Responder responder);

  // To the listeners of the page in `label`.
  void emit_to_page(const std::string& label, std::string_view event,
                    const std::string& payload_json);
  // To the listeners of every page.
  void emit_to_pages(std::string_view event, const std::string& payload_json);
  // To the native listeners.
  void emit_native(std::string_view event, const std::string& payload_json);

  ListenerId listen(std::string event, EventListener listener);
  void unlisten(ListenerId id);

  // The page in `label` went away or loaded anew: its listeners are gone.
  void forget_page(const std::string& label);

  // For tests: how many page registrations `label` holds.
  std::size_t page_listener_count(const std::string& label) const;

 private:
  struct PageListener {
    std::string event;
    std::uint64_t callback_id;
  };
  struct NativeListener {
    std::string event;
    EventListener listener;
  };

  void shell_operation(const std::string& label, const std::string& command,
                       const nlohmann::json& args, Responder& responder);

  PageDelivery deliver_;
  CommandHandler handler_;
  std::uint64_t next_registration_ = 1;
  // label -> registration id -> listener
  std::map<std::string, std::map<std::uint64_t, PageListener>, std::less<>> pages_;
  ListenerId next_listener_ = 1;
  std::map<ListenerId, NativeListener> natives_;
};

// "{}" in `pattern` replaced by `value`.
std::string fill(std::string_view pattern, std::string_view value);

}  // namespace quarn::shell::detail
