#include "gtk_shell_impl.hpp"

#include "quarn/base/json.hpp"
#include "quarn/base/log.hpp"
#include "reply_slot.hpp"

namespace quarn::shell {
namespace {

constexpr const char* kMessageHandler = "quarn";

// The web process's memory limit (MB) for the pressure settings below; the
// pages together stay well under it.
constexpr guint kPageMemoryLimitMb = 96;

}  // namespace

void GtkShell::Impl::make_web_context() {
  // The pages are small and local: the web process is told to give memory
  // back (collect garbage, drop caches) once it holds more than a fraction
  // of a small limit, instead of the limit WebKit sizes for browsing.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kPageMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.33);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 20.0);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  web_context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", pressure, nullptr));
  g_object_unref(data);
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context, std::string(kPageScheme).c_str(),
                                         &Impl::on_page_request, this, nullptr);
  auto* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kPageScheme).c_str());
  web_settings = page_settings(WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

WebKitSettings* GtkShell::Impl::page_settings(WebKitHardwareAccelerationPolicy policy) {
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-developer-extras", FALSE,
               "javascript-can-open-windows-automatically", FALSE, "enable-page-cache", FALSE,
               "enable-webgl", FALSE, "enable-html5-database", FALSE, "enable-html5-local-storage",
               FALSE, "hardware-acceleration-policy", policy,
               "enable-write-console-messages-to-stdout", g_getenv("QUARN_PAGE_CONSOLE") != nullptr,
               nullptr);
  return settings;
}

// Made when the first such page is: only the area overlay's asks for it.
WebKitSettings* GtkShell::Impl::accelerated_settings() {
  if (!accelerated_web_settings) {
    accelerated_web_settings = page_settings(WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  }
  return accelerated_web_settings;
}

void GtkShell::Impl::on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  auto served = serve_asset(self->options.context.assets, path ? path : "", kPageOrigin,
                            self->options.context.page_policy);
  auto body_size = static_cast<gint64>(served.body.size());
  GBytes* bytes = g_bytes_new(served.body.data(), served.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, body_size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, served.status, served.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, served.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : served.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

bool GtkShell::Impl::is_own_page(const char* uri) {
  std::string prefix = std::string(kPageOrigin) + "/";
  return uri != nullptr && std::string_view(uri).starts_with(prefix);
}

// Pages stay on the page scheme: no navigation elsewhere, no new windows.
gboolean GtkShell::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) return FALSE;
  log::warn("a page tried to open another address; refused");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* GtkShell::Impl::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no page opens windows of its own
}

gboolean GtkShell::Impl::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                         WebKitHitTestResult*, gpointer) {
  return TRUE;  // the browser's menu (reload, inspect) is not the program's
}

void GtkShell::Impl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // A committed page has its web process connected to the network process.
  if (event == WEBKIT_LOAD_COMMITTED) record->shell->watch_network_process();
  if (event != WEBKIT_LOAD_STARTED) return;
  // A new document: the old one's listeners and pending answers are gone.
  ++record->page_generation;
  record->shell->router.forget_page(record->label);
}

void GtkShell::Impl::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                       gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  if (record->destroyed || !is_own_page(webkit_web_view_get_uri(record->view))) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  auto message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  record->shell->page_message(*record, message);
}

void GtkShell::Impl::page_message(WindowRecord& record, nlohmann::json& message) {
  auto kind = message.is_object() ? message.find("kind") : message.end();
  auto id = message.is_object() ? message.find("id") : message.end();
  if (kind == message.end() || *kind != "invoke" || id == message.end() ||
      !id->is_number_unsigned()) {
    log::warn("a page sent a message the bridge does not know; dropped");
    return;
  }
  auto slot = std::make_shared<detail::ReplySlot>();
  slot->deliver = [this, label = record.label, generation = record.page_generation,
                   invoke_id = id->get<std::uint64_t>()](bool ok, std::string json) {
    std::string script = "window.__quarnBridge.__settle(" + std::to_string(invoke_id) +
                         (ok ? ",true," : ",false,") + json + ")";
    run_on_ui([this, label, generation, script = std::move(script)] {
      evaluate(label, generation, script);
    });
  };
  Responder responder(std::move(slot));
  auto command = message.find("command");
  if (command == message.end() || !command->is_string()) {
    responder.reject("a command needs a name");
    return;
  }
  auto args = message.find("args");
  router.invoke(record.label, command->get<std::string>(),
                args == message.end() ? nlohmann::json::object() : std::move(*args),
                std::move(responder));
}

// Runs `script` in the window's page, unless the page changed since.
void GtkShell::Impl::evaluate(const std::string& label, std::uint64_t generation,
                              const std::string& script) {
  WindowRecord* record = find(label);
  if (!record || record->destroyed || record->page_generation != generation) return;
  webkit_web_view_evaluate_javascript(record->view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkShell::Impl::deliver_to_page(const std::string& label, std::uint64_t callback,
                                     const std::string& envelope) {
  WindowRecord* record = find(label);
  if (!record) return;
  evaluate(label, record->page_generation,
           "window.__quarnBridge.__deliver(" + std::to_string(callback) + "," + envelope + ")");
}

// A view in the web process that the pages share, if one exists yet.
WebKitWebView* GtkShell::Impl::shared_process_view() const {
  for (const auto& [label, other] : windows) {
    if (!other->options.own_page_process && !other->destroyed) return other->view;
  }
  return nullptr;
}

WebKitWebView* GtkShell::Impl::make_view(WindowRecord& record) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
  g_signal_connect(content, "script-message-received::quarn", G_CALLBACK(&Impl::on_script_message),
                   &record);
  // The views share one web process, which keeps memory low, except those
  // asked to have one of their own.
  WebKitWebView* related = record.options.own_page_process ? nullptr : shared_process_view();
  WebKitSettings* settings = record.options.accelerated ? accelerated_settings() : web_settings;
  GtkWidget* view =
      related
          ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                    "user-content-manager", content, "settings", settings, nullptr))
          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                    "user-content-manager", content, "settings", settings,
                                    nullptr));
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(&Impl::on_create), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(&Impl::on_context_menu), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::on_load_changed), &record);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated),
                   &record);
  g_signal_connect(view, "load-failed", G_CALLBACK(&Impl::on_load_failed), &record);
  return WEBKIT_WEB_VIEW(view);
}

void GtkShell::emit_to(const std::string& label, std::string_view event, std::string payload_json) {
  Impl* impl = impl_.get();
  impl->run_on_ui([impl, label, event = std::string(event), payload = std::move(payload_json)] {
    impl->router.emit_to_page(label, event, payload);
  });
}

void GtkShell::emit(std::string_view event, std::string payload_json) {
  Impl* impl = impl_.get();
  impl->run_on_ui([impl, event = std::string(event), payload = std::move(payload_json)] {
    impl->router.emit_native(event, payload);
    impl->router.emit_to_pages(event, payload);
  });
}

ListenerId GtkShell::listen(std::string event, EventListener listener) {
  return impl_->router.listen(std::move(event), std::move(listener));
}

void GtkShell::unlisten(ListenerId id) {
  impl_->router.unlisten(id);
}

}  // namespace quarn::shell
