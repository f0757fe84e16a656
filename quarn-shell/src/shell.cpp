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
  return MenuItem{
      .kind = Kind::item, .id = std::move(id), .label = std::move(label), .enabled = enabled};
}

MenuItem MenuItem::check(std::string id, std::string label, bool checked, bool enabled) {
  return MenuItem{.kind = Kind::check,
                  .id = std::move(id),
                  .label = std::move(label),
                  .enabled = enabled,
                  .checked = checked};
}

MenuItem MenuItem::separator() {
  return MenuItem{.kind = Kind::separator};
}

MenuItem MenuItem::submenu(std::string label, std::vector<MenuItem> items, bool enabled) {
  return MenuItem{.kind = Kind::submenu,
                  .label = std::move(label),
                  .enabled = enabled,
                  .items = std::move(items)};
}

std::vector<std::string> deep_links_of_launch(const std::vector<std::string>& args) {
  if (args.size() != 2) return {};
  auto parsed = url::parse_url(args[1]);
  if (!parsed || parsed->scheme != kDeepLinkScheme) return {};
  return {parsed->href()};
}

}  // namespace quarn::shell
