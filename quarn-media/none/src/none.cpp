#include "quarn/media/none/none.hpp"

namespace quarn::media::none {
namespace {

OsError unavailable(const char* what) {
  return OsError(os_codes::kNotImplemented, std::string(what) + " is not available on this system");
}

class NoScreen final : public Screen {
 public:
  std::string_view fallback_name() const override { return "the second capture path"; }
  Result<BgraImage, CaptureError> copy_screen(const CaptureRect&) override {
    return fail(CaptureError(unavailable("screen capture")));
  }
  Result<bool, OsError> fallback_supported() override { return false; }
  Result<CaptureMonitor, OsError> monitor_for_rect(const CaptureRect&) override {
    return fail(unavailable("screen capture"));
  }
  Result<std::unique_ptr<FrameCapture>, OsError> start_frame_capture(
      const CaptureMonitor&, std::shared_ptr<FrameSignal>) override {
    return fail(unavailable("screen capture"));
  }
};

class NoRecognizer final : public TextRecognizer {
 public:
  Result<std::vector<std::string>, OsError> available_languages() override {
    return std::vector<std::string>{};
  }
  Result<bool, OsError> is_language_supported(std::string_view) override { return false; }
  Result<std::shared_ptr<RecognitionEngine>, OsError> try_create_engine(std::string_view) override {
    return fail(unavailable("text recognition"));
  }
  Result<std::uint32_t, OsError> max_image_dimension() override { return 0u; }
};

class NoSecretStore final : public SecretStore {
 public:
  std::string display_name() const override { return "the secret store"; }
  Result<std::vector<std::uint8_t>, OsError> read(std::string_view) override {
    return fail(OsError(os_codes::kNotFound));
  }
  Result<void, OsError> write(std::string_view, std::span<const std::uint8_t>) override {
    return fail(unavailable("a secret store"));
  }
  Result<void, OsError> erase(std::string_view) override {
    return fail(OsError(os_codes::kNotFound));
  }
};

class NoDesktop final : public DesktopIntegration {
 public:
  Result<void, SystemError> register_url_scheme(std::string_view) override {
    return fail(SystemError(unavailable("registering the quarn:// scheme")));
  }
  bool url_scheme_registered(std::string_view) override { return false; }
  Result<void, SystemError> set_autostart(bool, std::string_view, AutostartApproval) override {
    return fail(SystemError(unavailable("launching at login")));
  }
  AutostartEntry autostart_entry(std::string_view) override { return AutostartEntry::absent; }
  ThemePreferences theme_preferences() override { return {}; }
};

class NoLauncher final : public UrlLauncher {
 public:
  Result<void, SystemError> launch(std::string_view) override {
    return fail(SystemError(unavailable("opening web pages")));
  }
};

class NoSystemInfo final : public SystemInfo {
 public:
  std::vector<std::string> preferred_ui_languages() override { return {}; }
  ComputeInventory compute_inventory() override { return {}; }
  std::optional<std::string> executable_path() override { return std::nullopt; }
};

class NoSpeech final : public SpeechBackend {
 public:
  Result<std::unique_ptr<SpeechEngine>, OsError> open() override {
    return fail(unavailable("speech"));
  }
};

// The spell-check thread ends at once; every word gets no hint.
class NoSpelling final : public SpellingBackend {
 public:
  Result<std::unique_ptr<SpellingPlatform>, OsError> open() override {
    return fail(unavailable("spell checking"));
  }
};

}  // namespace

MediaBackends make_backends() {
  return {.screen = std::make_shared<NoScreen>(),
          .recognizer = std::make_shared<NoRecognizer>(),
          .speech = std::make_shared<NoSpeech>(),
          .spelling = std::make_shared<NoSpelling>(),
          .secrets = std::make_shared<NoSecretStore>(),
          .desktop = std::make_shared<NoDesktop>(),
          .launcher = std::make_shared<NoLauncher>(),
          .system = std::make_shared<NoSystemInfo>(),
          .words = PlatformWords{}};
}

}  // namespace quarn::media::none
