#include "quarn/media/linux/credentials.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace quarn::media::linux_ {
namespace {

const SecretSchema* token_schema() {
  static const SecretSchema schema = {
      "org.quarn.DeviceToken",
      SECRET_SCHEMA_NONE,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

OsError taken(GError* error) {
  OsError failure = os_failure(error ? error->message : "the keyring failed");
  if (error) g_error_free(error);
  return failure;
}

// A session bus must already be there: asking for one without it would make
// D-Bus start a bus of its own that outlives the program.
bool session_bus_present() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  return runtime && *runtime &&
         std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

// A cancellable that cancels itself after a time limit, from a thread of
// its own: libsecret's calls wait as long as the service lets them (a prompt
// nobody answers, a service that never replies).
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    timer_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    timer_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread timer_;
};

class SecretServiceStore final : public SecretStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds limit) : limit_(limit) {}

  std::string display_name() const override { return "the keyring"; }

  Result<std::vector<std::uint8_t>, OsError> read(std::string_view target) override {
    const std::string key(target);
    Deadline deadline(limit_);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(token_schema(), deadline.cancellable(),
                                                            &error, "target", key.c_str(), nullptr);
    if (error) return fail(taken(error));
    if (value == nullptr) return fail(OsError(os_codes::kNotFound));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::vector<std::uint8_t> secret(bytes, bytes + length);
    secret_value_unref(value);
    return secret;
  }

  Result<void, OsError> write(std::string_view target,
                              std::span<const std::uint8_t> secret) override {
    const std::string key(target);
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                          static_cast<gssize>(secret.size()), "text/plain");
    Deadline deadline(limit_);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        token_schema(), SECRET_COLLECTION_DEFAULT, "Quarn device token", value,
        deadline.cancellable(), &error, "target", key.c_str(), nullptr);
    secret_value_unref(value);
    if (error || !stored) return fail(taken(error));
    return {};
  }

  Result<void, OsError> erase(std::string_view target) override {
    const std::string key(target);
    Deadline deadline(limit_);
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(token_schema(), deadline.cancellable(),
                                                        &error, "target", key.c_str(), nullptr);
    if (error) return fail(taken(error));
    if (!removed) return fail(OsError(os_codes::kNotFound));
    return {};
  }

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace

Result<std::shared_ptr<SecretStore>, OsError> open_secret_store(std::chrono::milliseconds limit) {
  if (!session_bus_present()) {
    return fail(os_failure("no session bus is running, so there is no Secret Service"));
  }
  Deadline deadline(limit);
  GError* error = nullptr;
  SecretService* service =
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &error);
  if (error || service == nullptr) {
    OsError failure = taken(error);
    return fail(os_failure(fmt::format("no Secret Service is running: {}", failure.message())));
  }
  g_object_unref(service);
  return std::shared_ptr<SecretStore>(std::make_shared<SecretServiceStore>(limit));
}

}  // namespace quarn::media::linux_
