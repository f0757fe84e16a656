#include "quarn/app/platform.hpp"

#include <unistd.h>

#include <array>
#include <utility>

#include "quarn/base/log.hpp"

namespace quarn::app {

// Recording a label again replaces its earlier id.
void WindowHandles::record(const std::string& label, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  ids_[label] = id;
}

// Returns a copy of the id, so the result stays usable after the lock is released.
std::optional<std::uint64_t> WindowHandles::find(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto found = ids_.find(label);
  if (found == ids_.end()) return std::nullopt;
  return found->second;
}

// Facilities are destroyed newest first, so one started later is gone before those it may rely on.
// This runs before the layer's other members are destroyed, so they still exist while facilities
// stop.
PlatformLayer::~PlatformLayer() {
  while (!facilities.empty()) facilities.pop_back();
}

std::vector<std::string> PlatformLayer::installed_ocr_languages() {
  std::lock_guard lock(ocr_mutex_);
  // An empty list doubles as "not asked yet", so a system that reports no languages is asked again
  // on each call, while a non-empty answer is kept until refresh_ocr_languages replaces it.
  if (ocr_languages_.empty()) ocr_languages_ = system->ocr_languages();
  return ocr_languages_;
}

void PlatformLayer::refresh_ocr_languages() {
  std::lock_guard lock(ocr_mutex_);
  ocr_languages_ = system->ocr_languages();
}

namespace {

// The desktop of a system this program has no services for.
class UnavailableSystem final : public SystemServices {
 public:
  std::vector<std::string> preferred_ui_languages() override { return {}; }
  std::vector<std::string> ocr_languages() override { return {}; }
  bool url_scheme_registered(std::string_view) override { return false; }
  Result<void, BaseError> register_url_scheme(std::string_view) override {
    return fail(BaseError("this system has no way to register quarn:// links yet"));
  }
  std::optional<Point> cursor_position() override { return std::nullopt; }
  std::optional<SourceWindow> foreground_window() override { return std::nullopt; }
  std::optional<MonitorInfo> monitor_at_point(double, double) override { return std::nullopt; }
};

// Keeps nothing: reads find no token, writes are refused, so nobody is ever
// signed in and no token is left anywhere.
class NoTokenStore final : public core::TokenStore {
 public:
  std::optional<std::string> read() override { return std::nullopt; }
  Result<void, core::TokenStoreError> write(std::string_view) override {
    return fail(core::TokenStoreError("there is no credential store on this system"));
  }
  // Succeeds because there is nothing stored to delete, so a sign-out does not fail here.
  Result<void, core::TokenStoreError> delete_() override { return {}; }
};

}  // namespace

// Keeps no facility and ignores the sender, so no input events come from this layer.
std::unique_ptr<PlatformLayer> start_unavailable_platform(Sender<InputEvent>) {
  auto platform = std::make_unique<PlatformLayer>();
  platform->system = std::make_shared<UnavailableSystem>();
  platform->token_store = std::make_shared<NoTokenStore>();
  platform->exe_path = current_executable_path();
  log::warn("low-level hooks unavailable: not built for this system yet");
  log::warn("hotkeys unavailable: not built for this system yet");
  log::warn("UI Automation unavailable: not built for this system yet");
  log::warn("speech unavailable: not built for this system yet");
  return platform;
}

std::string current_executable_path() {
  std::array<char, 4096> buffer{};
  // readlink writes no terminator, so the string is built from the returned length. A failure
  // returns -1 and gives an empty path.
  ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// Without a reader the outcome is of kind nothing and carries kNoPointerReader as its message, so
// the caller gets a reason and not a null dereference.
CaptureOutcome read_text_under_pointer(PlatformLayer& platform, const core::Settings& settings,
                                       const CaptureRequest& request, Point point) {
  if (!platform.pointer_reader) {
    return CaptureOutcome{CaptureOutcome::Kind::nothing, {}, std::string(kNoPointerReader)};
  }
  return platform.pointer_reader->read(settings, request, point);
}

// Both lists are taken by value and moved on, so a caller that passes temporaries pays for no
// copy.
CaptureRequest build_capture_request(std::vector<std::string> ocr_languages,
                                     const core::Settings& settings,
                                     std::vector<std::string> reading_languages) {
  return CaptureRequest{std::move(ocr_languages), std::move(reading_languages),
                        settings.answer_language, settings.second_answer_language};
}

}  // namespace quarn::app
