/*
 * Turns the JSON text of the service's answers into the client's records, and notebook rows into
 * the text of a push. The whole-answer readers parse the body into a tree, pass it to a record
 * reader and flatten either failure into one DecodeError; nested records are reached through the
 * read_into overloads. Memos travel in two steps: first as a WireMemo with its times still text,
 * then through wire_memo_to_row, which parses them. Pull pages try the text scanner first and
 * start again on the tree when it gives up.
 */
#include "quarn/sync/wire.hpp"

#include "page_scan.hpp"
#include "quarn/base/json.hpp"
#include "quarn/sync/iso8601.hpp"
#include "wire_readers.hpp"

namespace quarn::sync {

// ---------------------------------------------------------------- readers

// The record readers, found by the shared reader's templates (optional
// values, lists) through argument-dependent lookup.
json::JsonResult<void> read_into(const json::Value& value, QuarnPlan& out);
json::JsonResult<void> read_into(const json::Value& value, DeviceRecord& out);
json::JsonResult<void> read_into(const json::Value& value, WireMemo& out);
json::JsonResult<void> read_into(const json::Value& value, PushResultWire& out);

namespace {

// Joins two styles of reader: the read_ functions give a new record, while read_into fills an
// existing one. The target is assigned only after a success, so a failed read leaves it as it was.
template <typename T>
json::JsonResult<void> store_into(json::JsonResult<T> read, T& out) {
  if (!read) return fail(std::move(read.error()));
  out = std::move(*read);
  return {};
}

// An optional time text: none for null and for a text the parser refuses.
json::FieldReader optional_time(std::optional<std::int64_t>& out) {
  // The returned reader keeps a reference to `out`, so it may only be used while that variable
  // lives. The readers made here are used up by the read call of the same function.
  return [&out](const json::Value& value) -> json::JsonResult<void> {
    std::optional<std::string> text;
    // Only the content of a text is forgiven, not its type: "soon" goes on to the parser and gives
    // none, while the number 17 fails the read here.
    if (auto read = json::read_into(value, text); !read) return read;
    out = text ? parse_iso8601_ms(*text) : std::nullopt;
    return {};
  };
}

// Parses the body and reads it with `read`; every failure becomes its text.
template <typename T, typename Read>
DecodeResult<T> read_answer(std::string_view body, Read read) {
  json::JsonResult<json::Value> parsed = json::parse(body);
  if (!parsed) return fail(DecodeError(parsed.error().display()));
  json::JsonResult<T> record = read(*parsed);
  if (!record) return fail(DecodeError(record.error().display()));
  // The two result types carry different errors, so the value is moved out and wrapped again;
  // `record` itself cannot be returned.
  return std::move(*record);
}

}  // namespace

json::JsonResult<void> read_into(const json::Value& value, QuarnPlan& out) {
  return store_into(read_quarn_plan(value), out);
}
json::JsonResult<void> read_into(const json::Value& value, DeviceRecord& out) {
  return store_into(read_device_record(value), out);
}
json::JsonResult<void> read_into(const json::Value& value, WireMemo& out) {
  return store_into(read_wire_memo(value), out);
}
json::JsonResult<void> read_into(const json::Value& value, PushResultWire& out) {
  // Fills `out` field by field and not through store_into, so after a failure it may hold part of
  // a result. It has to be dropped then, as read_push_results does with its whole list.
  json::JsonResult<void> read =
      json::RecordReader("PushResultWire")
          .required("id", out.id)
          .required("outcome", out.outcome)
          // May be left out of the array form too.
          .defaulted("serverUpdatedAt", optional_time(out.server_updated_at))
          .optional("canonicalId", out.canonical_id)
          .optional("item", out.item)
          .read(value);
  return read;
}

json::JsonResult<QuarnPlan> read_quarn_plan(const json::Value& value) {
  QuarnPlan plan;
  // The order of these calls is also the order of the array form: ["free", "Free"] gives the id
  // "free" and the name "Free". Swapping the calls would swap the two texts without any error,
  // since both are strings.
  auto read = json::RecordReader("QuarnPlan")
                  .required("id", plan.id)
                  .required("name", plan.name)
                  .read(value);
  if (!read) return fail(std::move(read.error()));
  return plan;
}

json::JsonResult<QuarnUser> read_quarn_user(const json::Value& value) {
  QuarnUser user;
  auto read = json::RecordReader("QuarnUser")
                  .required("id", user.id)
                  .optional("email", user.email)
                  .read(value);
  if (!read) return fail(std::move(read.error()));
  return user;
}

json::JsonResult<Quota> read_quota_wire(const json::Value& value) {
  // All the counts are optional for the record reader, because no single key is required: either
  // period can supply the limit and the used count. The checks below decide what is missing.
  std::optional<std::uint32_t> per_month, used_this_month, per_day, used_today, remaining;
  Quota quota;
  auto read = json::RecordReader("QuotaWire")
                  .optional("lookupsPerMonth", per_month)
                  .optional("usedThisMonth", used_this_month)
                  .optional("lookupsPerDay", per_day)
                  .optional("usedToday", used_today)
                  .optional("remaining", remaining)
                  .optional("resetsAt", quota.resets_at)
                  .read(value);
  if (!read) return fail(std::move(read.error()));
  // The monthly counts win over the daily ones, each on its own.
  std::optional<std::uint32_t> limit = per_month ? per_month : per_day;
  // Only absence makes the daily count step in, not zero: a monthly limit of 0 beside a daily
  // limit of 20 gives the limit 0. The error is placed at the end of the quota's value, as there
  // is no single key to point at.
  if (!limit) return fail(json::JsonError("quota without lookupsPerMonth", value.end()));
  // The limit and the used count may come from different periods: lookupsPerMonth 100 with
  // usedToday 3 and no usedThisMonth gives a limit of 100 with 3 used.
  std::optional<std::uint32_t> used = used_this_month ? used_this_month : used_today;
  if (!used) return fail(json::JsonError("quota without usedThisMonth", value.end()));
  quota.limit = *limit;
  quota.used = *used;
  // A remainder that was sent is kept even if it disagrees with the counts. Without one, 100 and 7
  // give 93. The comparison guards the unsigned subtraction: 100 minus 120 would wrap round to
  // 4294967276, so it gives 0.
  quota.remaining = remaining ? *remaining : (*used > *limit ? 0 : *limit - *used);
  return quota;
}

json::JsonResult<DeviceRecord> read_device_record(const json::Value& value) {
  DeviceRecord device;
  auto read = json::RecordReader("DeviceRecord")
                  .required("id", device.id)
                  .required("name", device.name)
                  .required("platform", device.platform)
                  .optional("createdAt", device.created_at)
                  .optional("lastSeenAt", device.last_seen_at)
                  .read(value);
  if (!read) return fail(std::move(read.error()));
  return device;
}

json::JsonResult<WireMemo> read_wire_memo(const json::Value& value) {
  WireMemo memo;
  // The keys and their order come from the store's list of memo fields, which write_wire_memo
  // walks too. A field added to that list is then both read and sent without a change here.
  json::RecordReader reader("WireMemo");
  // This walk only registers where each value goes. The members are filled by the read below, so
  // `memo` must stay in place until then.
  store::for_each_memo_field(
      [&reader](const store::MemoField& field, auto& member) {
        // The record's plain texts must be there; every optional one may be missing.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, std::string>) {
          reader.required(std::string(field.key), member);
        } else {
          reader.optional(std::string(field.key), member);
        }
      },
      memo);
  if (auto read = reader.read(value); !read) return fail(std::move(read.error()));
  return memo;
}

json::JsonResult<std::vector<PushResultWire>> read_push_results(const json::Value& value) {
  std::vector<PushResultWire> results;
  if (auto read = json::read_into(value, results); !read) return fail(std::move(read.error()));
  return results;
}

DecodeResult<DeviceStart> read_device_start(std::string_view body) {
  return read_answer<DeviceStart>(
      body, [](const json::Value& value) -> json::JsonResult<DeviceStart> {
        DeviceStart start;
        auto read = json::RecordReader("DeviceStart")
                        .required("code", start.code)
                        .required("verificationUrl", start.verification_url)
                        .required("expiresIn", start.expires_in)
                        .read(value);
        if (!read) return fail(std::move(read.error()));
        return start;
      });
}

DecodeResult<DeviceExchange> read_device_exchange(std::string_view body) {
  return read_answer<DeviceExchange>(
      body, [](const json::Value& value) -> json::JsonResult<DeviceExchange> {
        DeviceExchange exchange;
        // The device and the plan are read through the read_into overloads above. A plan may be
        // missing as a whole, but one that is there and has a fault inside fails the exchange.
        auto read = json::RecordReader("DeviceExchange")
                        .required("deviceToken", exchange.device_token)
                        .required("device", exchange.device)
                        .optional("plan", exchange.plan)
                        .read(value);
        if (!read) return fail(std::move(read.error()));
        return exchange;
      });
}

DecodeResult<Me> read_me(std::string_view body) {
  return read_answer<Me>(body, [](const json::Value& value) -> json::JsonResult<Me> {
    Me me;
    // The user and the quota have no read_into overload above, so their readers are written by
    // hand around store_into; the plan and the device are found by their types.
    auto quota = [&me](const json::Value& quota_value) {
      return store_into(read_quota_wire(quota_value), me.quota);
    };
    auto read = json::RecordReader("Me")
                    .required("user",
                              [&me](const json::Value& user) {
                                return store_into(read_quarn_user(user), me.user);
                              })
                    .required("plan", me.plan)
                    .required("quota", json::FieldReader(quota))
                    .optional("device", me.device)
                    .optional("serverTime", optional_time(me.server_time))
                    .read(value);
    if (!read) return fail(std::move(read.error()));
    return me;
  });
}

namespace {

// The page's rows converted in order; the first refused time fails the page.
DecodeResult<PullPage> page_of(std::vector<WireMemo> items, PullPage page) {
  // On entry the page has everything but its rows. Both ways of reading a page end here, so a bad
  // time in a memo gives the same failure whichever of them read the text.
  page.rows.reserve(items.size());
  for (WireMemo& item : items) {
    DecodeResult<store::SyncMemo> row = wire_memo_to_row(std::move(item));
    // Giving up the whole page, and not just this memo, keeps next_cursor from going out with a
    // memo missing: a caller that moved on to that cursor would pass the memo by.
    if (!row) return fail(std::move(row.error()));
    page.rows.push_back(std::move(*row));
  }
  return page;
}

}  // namespace

DecodeResult<PullPage> read_pull_page(std::string_view body) {
  // None is not a failure yet. The scanner changes nothing outside its own result, so the tree
  // reader can start afresh from the same body and report the actual fault.
  std::optional<ScannedPullPage> scanned = scan_pull_page(body);
  if (!scanned) return read_pull_page_by_tree(body);
  PullPage page;
  // Treated as optional_time treats it: a text the parser refuses becomes none and the page still
  // reads. Failing here would make the two ways disagree.
  page.server_time = scanned->server_time ? parse_iso8601_ms(*scanned->server_time) : std::nullopt;
  page.next_cursor = std::move(scanned->next_cursor);
  page.has_more = scanned->has_more;
  return page_of(std::move(scanned->items), std::move(page));
}

DecodeResult<PullPage> read_pull_page_by_tree(std::string_view body) {
  std::vector<WireMemo> items;
  PullPage page;
  // The values are written into `items` and `page` by reference. The boolean is there only because
  // read_answer has to return something; what matters is whether the read failed.
  DecodeResult<bool> read =
      read_answer<bool>(body, [&](const json::Value& value) -> json::JsonResult<bool> {
        auto read = json::RecordReader("PullWire")
                        .optional("serverTime", optional_time(page.server_time))
                        .required("items", items)
                        .optional("nextCursor", page.next_cursor)
                        .required("hasMore", page.has_more)
                        .read(value);
        if (!read) return fail(std::move(read.error()));
        return true;
      });
  if (!read) return fail(std::move(read.error()));
  return page_of(std::move(items), std::move(page));
}

DecodeResult<std::vector<PushOutcome>> read_push_answer(std::string_view body) {
  DecodeResult<std::vector<PushResultWire>> results = read_answer<std::vector<PushResultWire>>(
      body, [](const json::Value& value) -> json::JsonResult<std::vector<PushResultWire>> {
        std::vector<PushResultWire> results;
        auto read = json::RecordReader("PushWire")
                        .required("results",
                                  [&results](const json::Value& list) {
                                    return store_into(read_push_results(list), results);
                                  })
                        .read(value);
        if (!read) return fail(std::move(read.error()));
        return results;
      });
  if (!results) return fail(std::move(results.error()));
  // Converted outside read_answer, because a row's bad time is already a DecodeError, while the
  // function given to read_answer has to fail with a JSON error.
  return push_outcomes(std::move(*results));
}

DecodeResult<ErrorBody> read_error_body(std::string_view body) {
  return read_answer<ErrorBody>(body, [](const json::Value& value) -> json::JsonResult<ErrorBody> {
    ErrorBody error;
    auto read = json::RecordReader("ErrorBody")
                    .defaulted("error", error.error)
                    .defaulted("message", error.message)
                    .read(value);
    if (!read) return fail(std::move(read.error()));
    return error;
  });
}

// ------------------------------------------------------------ conversions

namespace {

// Moves each field of the wire form to the row form, the times parsed; keeps
// the first time text the parser refuses.
struct ToRow {
  // Takes the pairs that need no parsing. For a text that meets a number this template and an
  // overload below fit equally well, and C++ then prefers the one that is not a template.
  void operator()(const store::MemoField&, auto& from, auto& to) { to = std::move(from); }
  void operator()(const store::MemoField&, std::string& from, std::int64_t& to) {
    // The 0 only fills the gap. A refused text is also noted in `refused`, and wire_memo_to_row
    // then fails before anyone sees the row.
    to = parse(from).value_or(0);
  }
  void operator()(const store::MemoField&, std::optional<std::string>& from,
                  std::optional<std::int64_t>& to) {
    // A missing time stays none and is no refusal. A text that is there but cannot be read is
    // noted, so it fails the memo, unlike a bad time read by optional_time.
    if (from) to = parse(*from);
  }

  std::optional<std::int64_t> parse(const std::string& text) {
    std::optional<std::int64_t> time = parse_iso8601_ms(text);
    // The operators return nothing, so the walk goes on after a refusal; this test keeps a later
    // bad time from replacing the first.
    if (!time && !refused) refused = text;
    return time;
  }

  std::optional<std::string> refused;
};

// Copies each field of the row form to the wire form, the times written out.
struct ToWire {
  // Copies where ToRow moves, because the row still belongs to the caller. The overloads for times
  // win over this template in the same way.
  void operator()(const store::MemoField&, const auto& from, auto& to) const { to = from; }
  void operator()(const store::MemoField&, std::int64_t from, std::string& to) const {
    to = format_iso8601_ms(from);
  }
  void operator()(const store::MemoField&, std::optional<std::int64_t> from,
                  std::optional<std::string>& to) const {
    if (from) to = format_iso8601_ms(*from);
  }
};

void write_wire_memo(json::Writer& out, const WireMemo& memo) {
  out.begin_object();
  store::for_each_memo_field(
      [&out](const store::MemoField& field, const auto& member) { out.field(field.key, member); },
      memo);
  out.end_object();
}

}  // namespace

// Takes the memo by value because ToRow moves its texts away; callers hand theirs over and must
// not use it afterwards.
DecodeResult<store::SyncMemo> wire_memo_to_row(WireMemo memo) {
  store::SyncMemo row;
  ToRow to_row;
  store::for_each_memo_field(to_row, memo, row);
  if (to_row.refused) {
    // The id is taken from the row, because the walk has already moved it out of `memo`.
    return fail(DecodeError("memo " + row.id + " has a bad timestamp: " + *to_row.refused));
  }
  return row;
}

WireMemo row_to_wire_memo(const store::SyncMemo& row) {
  WireMemo memo;
  store::for_each_memo_field(ToWire{}, row, memo);
  return memo;
}

std::string write_push_request(std::span<const store::SyncMemo> rows) {
  json::Writer out;
  out.begin_object().key("items").begin_array();
  // Each row is converted just before it is written, so only one wire copy exists at a time. With
  // no rows the request is still an object with an empty `items` list.
  for (const store::SyncMemo& row : rows) write_wire_memo(out, row_to_wire_memo(row));
  out.end_array().end_object();
  return std::move(out).take();
}

DecodeResult<std::vector<PushOutcome>> push_outcomes(std::vector<PushResultWire> results) {
  std::vector<PushOutcome> outcomes;
  // A result adds nothing if its outcome has another name, or if it lacks the item or canonical id
  // its outcome needs. The list can therefore be shorter than the input: "applied", "stale"
  // without an item and "applied" give two outcomes, so they must be matched by id and not by
  // position.
  for (PushResultWire& result : results) {
    if (result.outcome == "applied") {
      outcomes.push_back({PushOutcome::Applied{std::move(result.id)}});
    } else if (result.outcome == "stale" && result.item) {
      DecodeResult<store::SyncMemo> row = wire_memo_to_row(std::move(*result.item));
      // One bad time fails the whole answer, and the outcomes gathered so far go with it.
      if (!row) return fail(std::move(row.error()));
      outcomes.push_back({PushOutcome::Stale{std::move(*row)}});
    } else if (result.outcome == "merged" && result.canonical_id && result.item) {
      DecodeResult<store::SyncMemo> row = wire_memo_to_row(std::move(*result.item));
      if (!row) return fail(std::move(row.error()));
      outcomes.push_back({PushOutcome::Merged{std::move(result.id), std::move(*result.canonical_id),
                                              std::move(*row)}});
    }
  }
  return outcomes;
}

}  // namespace quarn::sync
