#pragma once
// The readers of the service's answers (implemented in wire.cpp). Each record
// is read by the shared strict reader: keys it does not name are skipped, a
// key of its own given twice, a required key missing or a value of the wrong
// JSON type fails the whole answer, and an array of the values in field order
// is read like the object. Messages are the reader's, followed by the place.

#include <string>
#include <string_view>
#include <vector>

#include "quarn/base/json_reader.hpp"
#include "quarn/sync/wire.hpp"

namespace quarn::sync {

// The body of a refusal; both keys may be missing (empty text), neither may
// hold another type, null included.
struct ErrorBody {
  std::string error;    // a machine-readable code
  std::string message;  // for the user, as sent
  bool operator==(const ErrorBody&) const = default;
};

json::JsonResult<QuarnPlan> read_quarn_plan(const json::Value& value);
json::JsonResult<QuarnUser> read_quarn_user(const json::Value& value);
// Reads a quota as sent and turns it into the kept `Quota`; a quota with no
// limit fails with "quota without lookupsPerMonth", one with a limit but no
// used count with "quota without usedThisMonth".
json::JsonResult<Quota> read_quota_wire(const json::Value& value);
json::JsonResult<DeviceRecord> read_device_record(const json::Value& value);
json::JsonResult<WireMemo> read_wire_memo(const json::Value& value);
json::JsonResult<std::vector<PushResultWire>> read_push_results(const json::Value& value);

// Whole answers, from the body's text.
DecodeResult<DeviceStart> read_device_start(std::string_view body);
DecodeResult<DeviceExchange> read_device_exchange(std::string_view body);
DecodeResult<Me> read_me(std::string_view body);
// Every item converted with wire_memo_to_row; the first failure fails the page.
// Plain pages are read straight from the text (page_scan.hpp), anything else
// by the strict reader; both give the same page or the same failure.
DecodeResult<PullPage> read_pull_page(std::string_view body);
// Always through the strict reader's tree.
DecodeResult<PullPage> read_pull_page_by_tree(std::string_view body);
DecodeResult<std::vector<PushOutcome>> read_push_answer(std::string_view body);
DecodeResult<ErrorBody> read_error_body(std::string_view body);

}  // namespace quarn::sync
