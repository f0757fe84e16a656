#include "quarn/tools/account_service.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

namespace quarn::tools {

using nlohmann::json;

namespace {

constexpr std::size_t kDefaultPageLimit = 500;

struct PendingSignIn {
  std::string code;
  std::string challenge;
  std::string name;
  std::string platform;
  std::optional<std::string> grant;  // set when the user approved it
};

struct Device {
  std::string token;
  json record;
  bool live = true;
};

struct StoredMemo {
  std::uint64_t change = 0;
  json row;
};

// base64url without padding of SHA-256, as RFC 7636 S256 defines the challenge.
std::string s256(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned int bits = 0;
  int pending = 0;
  for (unsigned int i = 0; i < length; ++i) {
    bits = (bits << 8) | digest[i];
    pending += 8;
    while (pending >= 6) {
      pending -= 6;
      out += kAlphabet[(bits >> pending) & 0x3f];
    }
  }
  if (pending > 0) out += kAlphabet[(bits << (6 - pending)) & 0x3f];
  return out;
}

ScriptedAnswer json_answer(int status, const json& body) {
  return ScriptedAnswer::json(body.dump(), status);
}

ScriptedAnswer refused(int status, std::string_view code, std::string_view message) {
  return json_answer(status, {{"error", code}, {"message", message}});
}

std::string text_of(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool has_text(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string();
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Rows with the same key are the same term saved twice.
std::string term_key(const json& row) {
  return lowered(text_of(row, "headword")) + '\n' + lowered(text_of(row, "contextSentence"));
}

bool is_live(const json& row) {
  auto deleted = row.find("deletedAt");
  return deleted == row.end() || deleted->is_null();
}

}  // namespace

struct AccountService::State {
  mutable std::mutex mutex;
  std::string prefix;
  json user = {{"id", "u-1"}, {"email", "reader@example.com"}};
  json plan = {{"id", "free"}, {"name", "Free"}};
  json quota = {{"lookupsPerMonth", 100}, {"usedThisMonth", 7}, {"resetsAt", "2026-02-01"}};
  std::optional<std::string> server_time = std::string("2026-01-15T12:00:00.000Z");
  std::string verification_url = "https://quarn.test/device";
  std::size_t page_limit = kDefaultPageLimit;
  std::vector<PendingSignIn> sign_ins;
  std::vector<Device> devices;
  std::map<std::string, StoredMemo> memos;
  std::uint64_t last_change = 0;
  std::uint64_t issued = 0;

  std::optional<ScriptedAnswer> answer(const RecordedRequest& request);
  Device* device_of(const RecordedRequest& request);
  ScriptedAnswer start(const json& body);
  ScriptedAnswer exchange(const json& body);
  ScriptedAnswer me(const Device& device) const;
  ScriptedAnswer pull(const RecordedRequest& request) const;
  ScriptedAnswer push(const json& body);
  json push_result(json item);
  void store(json row);
  void add_server_time(json& answer) const;
};

Device* AccountService::State::device_of(const RecordedRequest& request) {
  std::optional<std::string> authorization = request.header("Authorization");
  if (!authorization || !authorization->starts_with("Bearer ")) return nullptr;
  std::string token = authorization->substr(7);
  for (Device& device : devices) {
    if (device.live && device.token == token) return &device;
  }
  return nullptr;
}

void AccountService::State::add_server_time(json& answer) const {
  if (server_time) answer["serverTime"] = *server_time;
}

std::optional<ScriptedAnswer> AccountService::State::answer(const RecordedRequest& request) {
  std::lock_guard lock(mutex);
  std::string path = request.path_only().substr(prefix.size());
  json body = json::parse(request.body, nullptr, false);
  bool post = request.method == "POST";
  if (post && !body.is_object())
    return refused(400, "invalid_request", "The body is not a JSON object.");

  if (path == "auth/device/start" && post) return start(body);
  if (path == "auth/device/exchange" && post) return exchange(body);
  bool known =
      path == "auth/device/revoke" || path == "me" || path == "memo" || path == "memo/batch";
  if (!known) return refused(404, "not_found", "No such endpoint.");
  Device* device = device_of(request);
  if (device == nullptr) return refused(401, "unauthorized", "The device token is not valid.");
  if (path == "auth/device/revoke" && post) {
    device->live = false;
    ScriptedAnswer done;
    done.status = 204;
    done.headers.clear();
    return done;
  }
  if (path == "me" && request.method == "GET") return me(*device);
  if (path == "memo" && request.method == "GET") return pull(request);
  if (path == "memo/batch" && post) return push(body);
  return refused(405, "method_not_allowed", "That method is not allowed here.");
}

ScriptedAnswer AccountService::State::start(const json& body) {
  for (const char* key : {"platform", "name", "appVersion", "codeChallenge"}) {
    if (!has_text(body, key)) {
      return refused(400, "invalid_request", std::string("The start needs ") + key + ".");
    }
  }
  std::string challenge = text_of(body, "codeChallenge");
  if (challenge.size() != 43) return refused(400, "invalid_request", "The challenge is not S256.");
  std::string code = "QRN-" + std::to_string(sign_ins.size() + 1);
  sign_ins.push_back({code, challenge, text_of(body, "name"), text_of(body, "platform"), {}});
  return json_answer(200, {{"code", code},
                           {"verificationUrl", verification_url + "?code=" + code},
                           {"expiresIn", 600}});
}

ScriptedAnswer AccountService::State::exchange(const json& body) {
  if (!has_text(body, "grant") || !has_text(body, "codeVerifier")) {
    return refused(400, "invalid_request", "The exchange needs grant and codeVerifier.");
  }
  std::string grant = text_of(body, "grant");
  auto pending = std::find_if(sign_ins.begin(), sign_ins.end(),
                              [&](const PendingSignIn& sign_in) { return sign_in.grant == grant; });
  if (pending == sign_ins.end()) return refused(400, "invalid_grant", "That grant is not known.");
  if (s256(text_of(body, "codeVerifier")) != pending->challenge) {
    return refused(400, "invalid_grant", "The verifier does not match the challenge.");
  }
  ++issued;
  std::string created = server_time.value_or("2026-01-15T12:00:00.000Z");
  json record = {{"id", "dev-" + std::to_string(issued)},
                 {"name", pending->name},
                 {"platform", pending->platform},
                 {"createdAt", created},
                 {"lastSeenAt", created}};
  std::string token =
      "device-token-" + std::to_string(issued) + "-" + pending->challenge.substr(0, 8);
  devices.push_back({token, record});
  sign_ins.erase(pending);  // a grant is used once
  return json_answer(200, {{"deviceToken", token}, {"device", record}, {"plan", plan}});
}

ScriptedAnswer AccountService::State::me(const Device& device) const {
  json answer = {{"user", user}, {"plan", plan}, {"quota", quota}, {"device", device.record}};
  add_server_time(answer);
  return json_answer(200, answer);
}

ScriptedAnswer AccountService::State::pull(const RecordedRequest& request) const {
  std::uint64_t since = 0;
  std::optional<std::size_t> limit;
  for (const auto& [name, value] : request.query()) {
    bool digits =
        !value.empty() && value.size() < 19 &&
        std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); });
    if (name == "since") {
      if (!value.starts_with("c") || value.size() < 2 || value.size() > 19 ||
          !std::all_of(value.begin() + 1, value.end(),
                       [](unsigned char c) { return std::isdigit(c); })) {
        return refused(400, "invalid_cursor", "That cursor is not one of ours.");
      }
      since = std::stoull(value.substr(1));
    } else if (name == "limit") {
      if (!digits) return refused(400, "invalid_request", "The limit is not a number.");
      limit = std::stoull(value);
    }
  }
  if (!limit || *limit == 0) return refused(400, "invalid_request", "The pull needs a limit.");
  std::vector<const StoredMemo*> changed;
  for (const auto& [id, stored] : memos) {
    if (stored.change > since) changed.push_back(&stored);
  }
  std::sort(changed.begin(), changed.end(),
            [](const StoredMemo* a, const StoredMemo* b) { return a->change < b->change; });
  std::size_t count = std::min({changed.size(), *limit, page_limit});
  json items = json::array();
  for (std::size_t i = 0; i < count; ++i) items.push_back(changed[i]->row);
  json answer = {{"items", items}, {"hasMore", count < changed.size()}};
  answer["nextCursor"] = count > 0   ? json("c" + std::to_string(changed[count - 1]->change))
                         : since > 0 ? json("c" + std::to_string(since))
                                     : json(nullptr);
  add_server_time(answer);
  return json_answer(200, answer);
}

ScriptedAnswer AccountService::State::push(const json& body) {
  auto items = body.find("items");
  if (items == body.end() || !items->is_array()) {
    return refused(400, "invalid_request", "The batch needs items.");
  }
  for (const json& item : *items) {
    if (!item.is_object() || !has_text(item, "id") || !has_text(item, "updatedAt")) {
      return refused(400, "invalid_request", "Every item needs an id and updatedAt.");
    }
  }
  json results = json::array();
  for (const json& item : *items) results.push_back(push_result(item));
  return json_answer(200, {{"results", results}});
}

json AccountService::State::push_result(json item) {
  std::string id = text_of(item, "id");
  std::string updated_at = text_of(item, "updatedAt");
  if (auto stored = memos.find(id); stored != memos.end()) {
    if (text_of(stored->second.row, "updatedAt") > updated_at) {
      return {{"id", id},
              {"outcome", "stale"},
              {"serverUpdatedAt", text_of(stored->second.row, "updatedAt")},
              {"item", stored->second.row}};
    }
  } else if (is_live(item)) {
    for (auto& [other_id, other] : memos) {
      if (!is_live(other.row) || term_key(other.row) != term_key(item)) continue;
      if (updated_at > text_of(other.row, "updatedAt")) {
        item["id"] = other_id;
        store(item);
      }
      const json& kept = memos.at(other_id).row;
      return {{"id", id},
              {"outcome", "merged"},
              {"serverUpdatedAt", text_of(kept, "updatedAt")},
              {"canonicalId", other_id},
              {"item", kept}};
    }
  }
  store(item);
  return {{"id", id}, {"outcome", "applied"}, {"serverUpdatedAt", updated_at}};
}

void AccountService::State::store(json row) {
  std::string id = text_of(row, "id");
  memos[id] = {++last_change, std::move(row)};
}

AccountService::AccountService(ServiceDouble& server, std::string api_prefix)
    : state_(std::make_shared<State>()) {
  state_->prefix = api_prefix;
  // The handler shares the state, so it stays valid whichever object goes first.
  server.handle(std::move(api_prefix), [state = state_](const RecordedRequest& request) {
    return state->answer(request);
  });
}

void AccountService::set_user(json user) {
  std::lock_guard lock(state_->mutex);
  state_->user = std::move(user);
}

void AccountService::set_plan(json plan) {
  std::lock_guard lock(state_->mutex);
  state_->plan = std::move(plan);
}

void AccountService::set_quota(json quota) {
  std::lock_guard lock(state_->mutex);
  state_->quota = std::move(quota);
}

void AccountService::set_server_time(std::optional<std::string> time) {
  std::lock_guard lock(state_->mutex);
  state_->server_time = std::move(time);
}

void AccountService::set_verification_url(std::string url) {
  std::lock_guard lock(state_->mutex);
  state_->verification_url = std::move(url);
}

void AccountService::set_page_limit(std::size_t rows) {
  std::lock_guard lock(state_->mutex);
  state_->page_limit = std::max<std::size_t>(rows, 1);
}

std::optional<std::string> AccountService::approve(const std::string& code) {
  std::lock_guard lock(state_->mutex);
  for (PendingSignIn& sign_in : state_->sign_ins) {
    if (sign_in.code != code) continue;
    if (!sign_in.grant) sign_in.grant = "grant-" + code + "-" + sign_in.challenge.substr(0, 6);
    return sign_in.grant;
  }
  return std::nullopt;
}

std::optional<std::string> AccountService::approve_latest() {
  std::string code;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->sign_ins.empty()) return std::nullopt;
    code = state_->sign_ins.back().code;
  }
  return approve(code);
}

std::vector<std::string> AccountService::live_tokens() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> tokens;
  for (const Device& device : state_->devices) {
    if (device.live) tokens.push_back(device.token);
  }
  return tokens;
}

void AccountService::revoke(const std::string& token) {
  std::lock_guard lock(state_->mutex);
  for (Device& device : state_->devices) {
    if (device.token == token) device.live = false;
  }
}

std::vector<json> AccountService::memos() const {
  std::lock_guard lock(state_->mutex);
  std::vector<const StoredMemo*> stored;
  for (const auto& [id, memo] : state_->memos) stored.push_back(&memo);
  std::sort(stored.begin(), stored.end(),
            [](const StoredMemo* a, const StoredMemo* b) { return a->change < b->change; });
  std::vector<json> rows;
  for (const StoredMemo* memo : stored) rows.push_back(memo->row);
  return rows;
}

std::optional<json> AccountService::memo(const std::string& id) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->memos.find(id);
  if (found == state_->memos.end()) return std::nullopt;
  return found->second.row;
}

void AccountService::put_memo(json row) {
  std::lock_guard lock(state_->mutex);
  state_->store(std::move(row));
}

}  // namespace quarn::tools
