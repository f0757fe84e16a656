// The real keyring backend against a Secret Service that opens sessions and
// then never answers (as one that waits for a prompt nobody can show): the
// program gives every call up after its time-out, and libsecret's own call
// is cancelled soon after, so that no thread stays blocked.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "quarn/core/token_calls.hpp"
#include "quarn/media/linux/credentials.hpp"

// Apart from the keyring's other tests: D-Bus clients keep the first session
// bus they reach for the whole process.
namespace quarn::media::linux_ {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";

// Owns the Secret Service's name on its own connection. A filter sees every
// call before anything else would answer it: sessions ("plain" only) and the
// service's properties are answered, every other call is dropped unanswered.
class SilentSecretService {
 public:
  explicit SilentSecretService(const std::string& address) {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) {
      g_clear_error(&error);
      return;
    }
    g_dbus_connection_add_filter(connection_, &SilentSecretService::filter, this, nullptr);
    replier_ = std::thread([this] { send_replies(); });
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kSecretsName, 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
    if (owned != nullptr) {
      guint32 reply = 0;
      g_variant_get(owned, "(u)", &reply);
      owns_name_ = reply == 1;  // the primary owner
      g_variant_unref(owned);
    }
    g_clear_error(&error);
  }

  ~SilentSecretService() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (replier_.joinable()) replier_.join();
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }

  bool owns_name() const { return owns_name_; }
  // The calls left unanswered, by name, in the order they came.
  std::vector<std::string> unanswered() const {
    std::lock_guard lock(mutex_);
    return unanswered_;
  }
  bool wait_for_unanswered(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return unanswered_.size() >= count; });
  }

 private:
  // Runs on the connection's worker thread; replies are sent by another one.
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer data) {
    auto* self = static_cast<SilentSecretService*>(data);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      return message;
    }
    GDBusMessage* reply = self->answer(message);
    std::lock_guard lock(self->mutex_);
    if (reply != nullptr) {
      self->replies_.push_back(reply);
    } else {
      const gchar* member = g_dbus_message_get_member(message);
      self->unanswered_.emplace_back(member != nullptr ? member : "");
    }
    self->changed_.notify_all();
    g_object_unref(message);  // taken out of the connection's handling
    return nullptr;
  }

  static GDBusMessage* answer(GDBusMessage* call) {
    const gchar* called_interface = g_dbus_message_get_interface(call);
    const gchar* called_member = g_dbus_message_get_member(call);
    const std::string interface = called_interface != nullptr ? called_interface : "";
    const std::string member = called_member != nullptr ? called_member : "";
    if (interface == kServiceInterface && member == "OpenSession") {
      const gchar* algorithm = nullptr;
      GVariant* input = nullptr;
      g_variant_get(g_dbus_message_get_body(call), "(&sv)", &algorithm, &input);
      const bool plain = std::string(algorithm) == "plain";
      g_variant_unref(input);
      if (!plain) {
        return g_dbus_message_new_method_error(call, "org.freedesktop.DBus.Error.NotSupported",
                                               "plain sessions only");
      }
      GDBusMessage* reply = g_dbus_message_new_method_reply(call);
      g_dbus_message_set_body(reply, g_variant_new("(vo)", g_variant_new_string(""),
                                                   "/org/freedesktop/secrets/session/s1"));
      return reply;
    }
    if (interface == "org.freedesktop.DBus.Properties" && member == "GetAll") {
      GVariantBuilder properties;
      g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&properties, "{sv}", "Collections",
                            g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, nullptr, 0));
      GDBusMessage* reply = g_dbus_message_new_method_reply(call);
      g_dbus_message_set_body(reply, g_variant_new("(a{sv})", &properties));
      return reply;
    }
    return nullptr;
  }

  void send_replies() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !replies_.empty(); });
      if (stopping_) break;
      GDBusMessage* reply = replies_.front();
      replies_.pop_front();
      lock.unlock();
      g_dbus_connection_send_message(connection_, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                     nullptr);
      g_object_unref(reply);
      lock.lock();
    }
    for (GDBusMessage* reply : replies_) g_object_unref(reply);
  }

  GDBusConnection* connection_ = nullptr;
  bool owns_name_ = false;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<GDBusMessage*> replies_;
  std::vector<std::string> unanswered_;
  bool stopping_ = false;
  std::thread replier_;
};

class SilentKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_program("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    fs::create_directories(home_);
    // Only the stub owns the secrets name on this bus.
    auto bus = testing::PrivateSessionBus::start(home_);
    ASSERT_TRUE(bus.has_value());
    bus_ = std::move(bus->daemon);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    service_ = std::make_unique<SilentSecretService>(bus->address);
    ASSERT_TRUE(service_->owns_name());
  }

  void TearDown() override {
    service_.reset();
    bus_.stop();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  fs::path home_ = fs::temp_directory_path() / ("quarn-silent-" + std::to_string(getpid()));
  testing::Child bus_;
  std::unique_ptr<SilentSecretService> service_;
};

TEST_F(SilentKeyring, EveryTokenCallIsGivenUpAndTheServiceCallCancelled) {
  auto opened = open_secret_store(1500ms);
  ASSERT_TRUE(opened.has_value()) << opened.error().display();
  std::shared_ptr<SecretStore> keyring = *opened;

  // libsecret's own call returns once its limit has passed.
  auto direct = keyring->read("quarn.example/device");
  ASSERT_FALSE(direct.has_value());
  EXPECT_NE(direct.error().message().find("cancel"), std::string::npos) << direct.error().display();
  ASSERT_TRUE(service_->wait_for_unanswered(1));

  Runtime runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 2, .clock = {}}};
  auto tokens = std::make_shared<CredentialTokenStore>(keyring, "quarn.example/device");
  core::TokenCalls calls(runtime, tokens, 300ms);
  auto run = [&](auto make) {
    std::promise<Result<std::monostate, core::TokenStoreError>> promise;
    runtime.spawn([&]() -> Task<void> {
      auto call = make();
      auto result = co_await std::move(call);
      if (result) {
        promise.set_value(std::monostate{});
      } else {
        promise.set_value(fail(result.error()));
      }
    });
    return promise.get_future().get();
  };
  // Each kind of call, once it reaches the service: while an earlier call
  // still hangs the next ones fail at once, without asking the service.
  const std::function<Task<Result<std::monostate, core::TokenStoreError>>()> kinds[] = {
      [&]() -> Task<Result<std::monostate, core::TokenStoreError>> {
        auto read = co_await calls.read();
        if (!read) co_return fail(read.error());
        co_return std::monostate{};
      },
      [&]() -> Task<Result<std::monostate, core::TokenStoreError>> {
        auto written = co_await calls.write("t0k");
        if (!written) co_return fail(written.error());
        co_return std::monostate{};
      },
      [&]() -> Task<Result<std::monostate, core::TokenStoreError>> {
        auto deleted = co_await calls.delete_();
        if (!deleted) co_return fail(deleted.error());
        co_return std::monostate{};
      },
  };
  for (const auto& kind : kinds) {
    const std::size_t asked = service_->unanswered().size();
    bool reached = false;
    for (int attempt = 0; attempt < 200 && !reached; ++attempt) {
      auto result = run(kind);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().display(), "the keyring did not answer");
      reached = service_->unanswered().size() > asked;
      if (!reached) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(reached) << "the call never reached the service";
  }
}

}  // namespace
}  // namespace quarn::media::linux_
