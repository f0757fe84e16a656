#pragma once
// The records of the service's account and sync API as they travel, and the
// conversions between a notebook row on the wire and the store's sync row.
// The readers of the answers live with the client (src/wire_readers.hpp); here
// are the values they give.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/store/memo_record.hpp"

namespace quarn::sync {

// Why an answer could not be read: the reader's message followed by
// " at line L column C", or a notebook row's refused timestamp.
class DecodeError {
 public:
  explicit DecodeError(std::string text) : text_(std::move(text)) {}
  const std::string& display() const { return text_; }
  bool operator==(const DecodeError&) const = default;

 private:
  std::string text_;
};

template <typename T>
using DecodeResult = Result<T, DecodeError>;

struct QuarnPlan {
  std::string id;
  std::string name;  // shown to the user
  bool operator==(const QuarnPlan&) const = default;
};

struct QuarnUser {
  std::string id;
  std::optional<std::string> email;
  bool operator==(const QuarnUser&) const = default;
};

// The account's lookup allowance as the client keeps it: the monthly counts
// when the service sends them, else the daily ones.
struct Quota {
  std::optional<std::string> resets_at;  // as the service wrote it
  std::uint32_t limit = 0;
  std::uint32_t used = 0;
  std::uint32_t remaining = 0;  // as sent, else limit - used (0 when used is larger)
  bool operator==(const Quota&) const = default;
};

// A device signed in to the account; its times are kept as the service wrote them.
struct DeviceRecord {
  std::string id;
  std::string name;
  std::string platform;
  std::optional<std::string> created_at;
  std::optional<std::string> last_seen_at;
  bool operator==(const DeviceRecord&) const = default;
};

// One notebook row on the wire: the notebook record with its two times as
// the ISO 8601 text the service writes. Its JSON keys, in wire order, are the
// record's (store/memo_record.hpp); an empty tag list is not none. A type of
// its own, so that the readers here are found for it.
struct WireMemo : store::MemoRecord<std::string> {
  bool operator==(const WireMemo&) const = default;
};

// The service's verdict on one pushed row.
struct PushResultWire {
  std::string id;
  std::string outcome;  // any text; "applied", "stale" and "merged" are acted on
  std::optional<std::int64_t> server_updated_at;  // a refused time reads as none
  std::optional<std::string> canonical_id;
  std::optional<WireMemo> item;
  bool operator==(const PushResultWire&) const = default;
};

// ---------------------------------------------------------------- answers

// The answer of "auth/device/start".
struct DeviceStart {
  std::string code;              // not used by the client
  std::string verification_url;  // check it with check_sign_in_link before opening it
  std::uint64_t expires_in = 0;  // not used by the client
  bool operator==(const DeviceStart&) const = default;
};

// The answer of "auth/device/exchange". `device_token` is a secret: never
// log or show it.
struct DeviceExchange {
  std::string device_token;
  DeviceRecord device;
  std::optional<QuarnPlan> plan;
  bool operator==(const DeviceExchange&) const = default;
};

// The answer of "me".
struct Me {
  QuarnUser user;
  QuarnPlan plan;
  Quota quota;
  std::optional<DeviceRecord> device;
  std::optional<std::int64_t> server_time;  // a refused time reads as none
  bool operator==(const Me&) const = default;
};

// One page of "memo", its rows converted for the store.
struct PullPage {
  std::vector<store::SyncMemo> rows;  // in the service's order
  std::optional<std::string> next_cursor;
  bool has_more = false;
  std::optional<std::int64_t> server_time;  // a refused time reads as none
  bool operator==(const PullPage&) const = default;
};

// What "memo/batch" said about one pushed row, when it is something to act on.
struct PushOutcome {
  // The service stored the pushed row as sent.
  struct Applied {
    std::string id;
    bool operator==(const Applied&) const = default;
  };
  // The service holds a newer row: adopt it.
  struct Stale {
    store::SyncMemo row;
    bool operator==(const Stale&) const = default;
  };
  // The service folded the pushed row `id` into its row `canonical_id`.
  struct Merged {
    std::string id;
    std::string canonical_id;
    store::SyncMemo row;
    bool operator==(const Merged&) const = default;
  };

  std::variant<Applied, Stale, Merged> value;
  bool operator==(const PushOutcome&) const = default;
};

// ------------------------------------------------------------ conversions

// The store row of a wire row: the times parsed, everything else moved over
// unchanged. A time the ISO 8601 parser refuses fails with
// "memo {id} has a bad timestamp: {text}".
DecodeResult<store::SyncMemo> wire_memo_to_row(WireMemo memo);

// The wire row of a store row for a push; cannot fail.
WireMemo row_to_wire_memo(const store::SyncMemo& row);

// The body of "memo/batch": {"items":[...]}, every row with all 21 keys in
// wire order, absent values as null, written compactly.
std::string write_push_request(std::span<const store::SyncMemo> rows);

// The outcomes of a push's results, in their order: "applied" always,
// "stale" with an item, "merged" with a canonical id and an item; every other
// result is passed over. A refused time in a kept item fails the whole answer.
DecodeResult<std::vector<PushOutcome>> push_outcomes(std::vector<PushResultWire> results);

}  // namespace quarn::sync
