#include "page_router.hpp"

#include <optional>

#include <fmt/format.h>

#include "quarn/base/json.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/shell/app_context.hpp"

namespace quarn::shell::detail {

std::string fill(std::string_view pattern, std::string_view value) {
  std::string text(pattern);
  if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

namespace {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

// Arguments nested deeper than the strict reader takes are refused before
// anything reads them: the JSON library copies and writes values
// recursively, and a page can nest a value thousands of levels deep.
std::optional<std::string> too_deep(std::string_view command, const nlohmann::json& args) {
  if (!json::nests_deeper_than(args, json::kMaxDepth)) return std::nullopt;
  constexpr std::string_view kWhy = "recursion limit exceeded";
  if (args.is_object()) {
    for (const auto& [key, value] : args.items()) {
      if (json::nests_deeper_than(value, json::kMaxDepth - 1)) {
        return invalid_args(key, command, kWhy);
      }
    }
  }
  return fmt::format("invalid args for command `{}`: {}", command, kWhy);
}

// The text under `key`, or the rejection text.
std::optional<std::string> read_text(const nlohmann::json& args, std::string_view key,
                                     std::string_view command, std::string& error) {
  auto found = args.is_object() ? args.find(key) : args.end();
  if (found == args.end()) {
    error =
        invalid_args(key, command, fmt::format("command {} missing required key {}", command, key));
    return std::nullopt;
  }
  if (!found->is_string() || found->get_ref<const std::string&>().empty()) {
    error = invalid_args(key, command, "expected a non-empty string");
    return std::nullopt;
  }
  return found->get<std::string>();
}

std::optional<std::uint64_t> read_id(const nlohmann::json& args, std::string_view key,
                                     std::string_view command, std::string& error) {
  auto found = args.is_object() ? args.find(key) : args.end();
  if (found == args.end()) {
    error =
        invalid_args(key, command, fmt::format("command {} missing required key {}", command, key));
    return std::nullopt;
  }
  bool whole = found->is_number_unsigned() ||
               (found->is_number_integer() && found->get<std::int64_t>() >= 0);
  if (!whole) {
    error = invalid_args(key, command, "expected a non-negative integer");
    return std::nullopt;
  }
  return found->get<std::uint64_t>();
}

// The payload of an emit as JSON text; null when absent.
std::string payload_of(const nlohmann::json& args) {
  auto found = args.is_object() ? args.find("payload") : args.end();
  return found == args.end() ? std::string("null") : json::write(*found);
}

std::string envelope(std::string_view event, std::uint64_t registration,
                     const std::string& payload_json) {
  std::string text = "{\"event\":";
  json::append_string(text, event);
  text += ",\"id\":";
  json::append_integer(text, registration);
  text += ",\"payload\":";
  text += payload_json;
  text += '}';
  return text;
}

}  // namespace

void PageRouter::invoke(std::string label, std::string command, nlohmann::json args,
                        Responder responder) {
  if (std::optional<std::string> refused = too_deep(command, args)) {
    responder.reject(*refused);
    return;
  }
  if (command.starts_with("shell:") || command.starts_with("plugin:")) {
    if (!AppContext::is_granted(label, command)) {
      responder.reject(fill(kOperationNotAllowed, command));
      return;
    }
    shell_operation(label, command, args, responder);
    return;
  }
  Invocation invocation{std::move(label), std::move(command), std::move(args),
                        std::move(responder)};
  bool handled = handler_ && handler_(invocation);
  if (!handled && invocation.responder.pending()) {
    invocation.responder.reject(fill(kCommandNotFound, invocation.command));
  }
}

void PageRouter::shell_operation(const std::string& label, const std::string& command,
                                 const nlohmann::json& args, Responder& responder) {
  std::string error;
  auto event = read_text(args, "event", command, error);
  if (!event) return responder.reject(error);

  if (command == "shell:listen") {
    auto callback = read_id(args, "handler", command, error);
    if (!callback) return responder.reject(error);
    std::uint64_t registration = next_registration_++;
    pages_[label][registration] = PageListener{*event, *callback};
    return responder.answer_value(registration);
  }
  if (command == "shell:unlisten") {
    auto registration = read_id(args, "eventId", command, error);
    if (!registration) return responder.reject(error);
    if (auto page = pages_.find(label); page != pages_.end()) page->second.erase(*registration);
    return responder.answer("null");
  }
  if (command == "shell:emit") {
    emit_to_pages(*event, payload_of(args));
    return responder.answer("null");
  }
  // shell:emit_to
  auto target = read_text(args, "target", command, error);
  if (!target) return responder.reject(error);
  emit_to_page(*target, *event, payload_of(args));
  responder.answer("null");
}

void PageRouter::emit_to_page(const std::string& label, std::string_view event,
                              const std::string& payload_json) {
  auto page = pages_.find(label);
  if (page == pages_.end()) return;
  // Copied first: a delivery may run page code that changes the listeners.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> targets;
  for (const auto& [registration, listener] : page->second) {
    if (listener.event == event) targets.emplace_back(registration, listener.callback_id);
  }
  for (const auto& [registration, callback] : targets) {
    deliver_(label, callback, envelope(event, registration, payload_json));
  }
}

void PageRouter::emit_to_pages(std::string_view event, const std::string& payload_json) {
  std::vector<std::string> labels;
  for (const auto& [label, listeners] : pages_) labels.push_back(label);
  for (const auto& label : labels) emit_to_page(label, event, payload_json);
}

void PageRouter::emit_native(std::string_view event, const std::string& payload_json) {
  std::vector<EventListener> targets;
  for (const auto& [id, native] : natives_) {
    if (native.event == event) targets.push_back(native.listener);
  }
  for (const auto& listener : targets) listener(event, payload_json);
}

ListenerId PageRouter::listen(std::string event, EventListener listener) {
  ListenerId id = next_listener_++;
  natives_[id] = NativeListener{std::move(event), std::move(listener)};
  return id;
}

void PageRouter::unlisten(ListenerId id) {
  natives_.erase(id);
}

void PageRouter::forget_page(const std::string& label) {
  pages_.erase(label);
}

std::size_t PageRouter::page_listener_count(const std::string& label) const {
  auto page = pages_.find(label);
  return page == pages_.end() ? 0 : page->second.size();
}

}  // namespace quarn::shell::detail
