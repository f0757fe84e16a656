#pragma once
// The service's account and sync API played on a ServiceDouble, with state,
// so that tests can sign devices in, read the account and sync notebooks
// through it as they would through the real service:
//
//   POST auth/device/start     {platform, name, appVersion, codeChallenge} -> {code,
//   verificationUrl, expiresIn} POST auth/device/exchange  {grant, codeVerifier} -> {deviceToken,
//   device, plan} POST auth/device/revoke    (token) -> 204 GET  me                    (token) ->
//   {user, plan, quota, device, serverTime} GET  memo?since=&limit=    (token) -> {serverTime,
//   items, nextCursor, hasMore} POST memo/batch            (token) {items} -> {results: [{id,
//   outcome, serverUpdatedAt, canonicalId, item}]}
//
// The browser's part of a sign-in is `approve`, which gives the grant a
// callback link would carry. The exchange checks the verifier against the
// start's challenge (S256) itself, independently of the client's code.
// Notebook rows are kept as the JSON objects the clients push; every stored
// change gets the next change number, and the pull cursor is the number of
// the last change a page held. A pushed row whose `updatedAt` is older than
// the stored one is answered "stale" with the stored row; a new id whose
// headword and context sentence match a live row under another id is
// "merged" into that row (the newer content wins); anything else is
// "applied". Times are compared as the texts clients write
// (YYYY-MM-DDTHH:MM:SS.mmmZ), whose order is the order of the instants.
//
// Refused requests get a status with {"error", "message"}. Scripted answers
// of the ServiceDouble (answer_once) come before this state, so that tests
// can inject refusals, stalls, malformed records, redirects and oversized
// bodies at any step.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarn/tools/service_double.hpp"

namespace quarn::tools {

class AccountService {
 public:
  // Answers every request under `api_prefix` on the server.
  explicit AccountService(ServiceDouble& server, std::string api_prefix = "/api/quarn/v1/");

  // What "me" answers with; the defaults are a user "u-1" with e-mail
  // "reader@example.com", the plan {"id": "free", "name": "Free"} and a
  // quota of 100 lookups a month with 7 used.
  void set_user(nlohmann::json user);
  void set_plan(nlohmann::json plan);
  void set_quota(nlohmann::json quota);
  // The `serverTime` of "me" and "memo"; none leaves the key out.
  void set_server_time(std::optional<std::string> time);
  // The page that "auth/device/start" names; "?code=<code>" is appended.
  void set_verification_url(std::string url);
  // The most rows one pull page holds, whatever the client asks for.
  void set_page_limit(std::size_t rows);

  // The user approves, in the browser, the sign-in started with `code`;
  // gives the grant for the callback link, none for an unknown code.
  std::optional<std::string> approve(const std::string& code);
  // The same for the sign-in started last.
  std::optional<std::string> approve_latest();
  // The device tokens issued and not revoked, oldest first.
  std::vector<std::string> live_tokens() const;
  void revoke(const std::string& token);

  // The account's notebook as stored, tombstones included, in change order.
  std::vector<nlohmann::json> memos() const;
  std::optional<nlohmann::json> memo(const std::string& id) const;
  // A change made elsewhere (another device, the web): stored as given,
  // replacing the row with its "id", as the newest change.
  void put_memo(nlohmann::json row);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quarn::tools
