#include "quarn/shell/shell.hpp"

#include "quarn/base/json.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/url.hpp"
#include "quarn/shell/config.hpp"
#include "reply_slot.hpp"

namespace quarn::shell {

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (slot_) reject(kDroppedUnanswered);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

Responder::~Responder() {
  if (slot_) reject(kDroppedUnanswered);
}

void Responder::answer(std::string_view json_text) {
  if (!slot_) {
    log::warn("a command answered twice; the later answer is dropped");
    return;
  }
  if (!nlohmann::json::accept(json_text)) {
    log::error("a command answered with text that is not JSON");
    reject(kInvalidAnswer);
    return;
  }
  settle(true, std::string(json_text));
}

void Responder::answer_value(const nlohmann::json& value) {
  if (!slot_) {
    log::warn("a command answered twice; the later answer is dropped");
    return;
  }
  settle(true, json::write(value));
}

void Responder::reject(std::string_view text) {
  if (!slot_) {
    log::warn("a command answered twice; the later answer is dropped");
    return;
  }
  std::string value;
  json::append_string(value, text);
  settle(false, std::move(value));
}

void Responder::settle(bool ok, std::string json) {
  auto slot = std::move(slot_);
  slot_ = nullptr;
  slot->deliver(ok, std::move(json));
}

MenuItem MenuItem::action(std::string id, std::string label, bool enabled) {
  MenuItem item;
  item.id = std::move(id);
  item.label = std::move(label);
  item.enabled = enabled;
  return item;
}

MenuItem MenuItem::check(std::string id, std::string label, bool checked, bool enabled) {
  MenuItem item = action(std::move(id), std::move(label), enabled);
  item.kind = Kind::check;
  item.checked = checked;
  return item;
}

MenuItem MenuItem::separator() {
  MenuItem item;
  item.kind = Kind::separator;
  return item;
}

MenuItem MenuItem::submenu(std::string label, std::vector<MenuItem> items, bool enabled) {
  MenuItem item = action("", std::move(label), enabled);
  item.kind = Kind::submenu;
  item.items = std::move(items);
  return item;
}

Result<void, ShellError> check_backdrop(const Backdrop* backdrop) {
  if (!backdrop) return {};
  const std::uint64_t bytes = std::uint64_t{backdrop->width} * backdrop->height * 4;
  if (backdrop->width == 0 || backdrop->height == 0 || backdrop->bgra.size() != bytes) {
    return fail(ShellError(ShellError::Kind::invalid_options,
                           "a backdrop needs width x height x 4 bytes of at least one pixel"));
  }
  return {};
}

std::vector<std::string> deep_links_of_launch(const std::vector<std::string>& args) {
  if (args.size() != 2) return {};
  auto parsed = url::parse_url(args[1]);
  if (!parsed || parsed->scheme != kDeepLinkScheme) return {};
  return {parsed->href()};
}

}  // namespace quarn::shell
