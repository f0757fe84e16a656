#pragma once
// The notebook record, and the one description of its fields that every form
// of it is mapped from: the `memo_items` row (the store), the notebook term on
// the service's sync API (`sync::WireMemo`) and the notebook page's entry.
//
// The forms differ only in how a time is held: `SyncMemo`, the row that sync
// exchanges and a save takes, holds milliseconds since 1970-01-01 UTC; the
// wire form holds the ISO 8601 text the service writes. `MemoItem` is the row
// as read back: the record and its creation time, which never leaves the device.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::store {

// The record's 21 fields, its two times held as `Time`.
template <typename Time>
struct MemoRecord {
  std::string id{};
  std::string headword{};
  std::optional<std::string> lemma{};
  std::optional<std::string> ipa{};
  std::optional<std::string> pos{};
  std::string meaning{};
  std::optional<std::string> general_meaning{};
  std::optional<std::string> context_sentence{};
  std::optional<std::string> context_translation{};
  std::optional<std::string> example{};
  std::optional<std::string> example_translation{};
  std::string source_language{};
  std::string target_language{};
  std::optional<std::string> source_app{};
  std::optional<std::string> source_app_name{};
  std::optional<std::string> source_title{};
  std::optional<std::string> source_url{};
  std::optional<std::string> note{};
  std::optional<std::vector<std::string>> tags{};  // never an empty list once read back
  Time updated_at{};
  std::optional<Time> deleted_at{};  // present on a tombstone

  bool operator==(const MemoRecord&) const = default;
};

// One notebook row as the sync side sees it: every column of `MemoItem`
// except `created_at`.
using SyncMemo = MemoRecord<std::int64_t>;

// What a save takes. Its `id`, `updated_at` and `deleted_at` are set by the
// save, never taken from the caller.
using MemoDraft = SyncMemo;

// One notebook row as read back.
struct MemoItem : SyncMemo {
  std::int64_t created_at = 0;  // first saved, or restored from a tombstone

  bool operator==(const MemoItem&) const = default;
};

// Where one field stands in the other forms: its column in `memo_items`, and
// its key in JSON, the same on the wire and in the notebook page.
struct MemoField {
  std::string_view column;
  std::string_view key;
};

// The description: `visit(field, member)` for each field of the record, in
// order, where `member(record)` is that field of any form of the record (a
// reference: the parentheses make `decltype(auto)` one).
template <typename Visit>
constexpr void describe_memo_fields(Visit&& visit) {
  visit(MemoField{"id", "id"}, [](auto& memo) -> decltype(auto) { return (memo.id); });
  visit(MemoField{"headword", "headword"},
        [](auto& memo) -> decltype(auto) { return (memo.headword); });
  visit(MemoField{"lemma", "lemma"}, [](auto& memo) -> decltype(auto) { return (memo.lemma); });
  visit(MemoField{"ipa", "ipa"}, [](auto& memo) -> decltype(auto) { return (memo.ipa); });
  visit(MemoField{"pos", "pos"}, [](auto& memo) -> decltype(auto) { return (memo.pos); });
  visit(MemoField{"meaning", "meaning"},
        [](auto& memo) -> decltype(auto) { return (memo.meaning); });
  visit(MemoField{"general_meaning", "generalMeaning"},
        [](auto& memo) -> decltype(auto) { return (memo.general_meaning); });
  visit(MemoField{"context_sentence", "contextSentence"},
        [](auto& memo) -> decltype(auto) { return (memo.context_sentence); });
  visit(MemoField{"context_translation", "contextTranslation"},
        [](auto& memo) -> decltype(auto) { return (memo.context_translation); });
  visit(MemoField{"example", "example"},
        [](auto& memo) -> decltype(auto) { return (memo.example); });
  visit(MemoField{"example_translation", "exampleTranslation"},
        [](auto& memo) -> decltype(auto) { return (memo.example_translation); });
  visit(MemoField{"source_language", "sourceLanguage"},
        [](auto& memo) -> decltype(auto) { return (memo.source_language); });
  visit(MemoField{"target_language", "targetLanguage"},
        [](auto& memo) -> decltype(auto) { return (memo.target_language); });
  visit(MemoField{"source_app", "sourceApp"},
        [](auto& memo) -> decltype(auto) { return (memo.source_app); });
  visit(MemoField{"source_app_name", "sourceAppName"},
        [](auto& memo) -> decltype(auto) { return (memo.source_app_name); });
  visit(MemoField{"source_title", "sourceTitle"},
        [](auto& memo) -> decltype(auto) { return (memo.source_title); });
  visit(MemoField{"source_url", "sourceUrl"},
        [](auto& memo) -> decltype(auto) { return (memo.source_url); });
  visit(MemoField{"note", "note"}, [](auto& memo) -> decltype(auto) { return (memo.note); });
  visit(MemoField{"tags", "tags"}, [](auto& memo) -> decltype(auto) { return (memo.tags); });
  visit(MemoField{"updated_at", "updatedAt"},
        [](auto& memo) -> decltype(auto) { return (memo.updated_at); });
  visit(MemoField{"deleted_at", "deletedAt"},
        [](auto& memo) -> decltype(auto) { return (memo.deleted_at); });
}

// How many fields the record has (21).
inline constexpr std::size_t kMemoFieldCount = [] {
  std::size_t count = 0;
  describe_memo_fields([&](const MemoField&, auto) { ++count; });
  return count;
}();

// `visit(field, record.member...)` for each field in order, with that field
// of every record given: one record to read or write its fields, two to map
// one form onto another.
template <typename Visit, typename... Records>
constexpr void for_each_memo_field(Visit&& visit, Records&... records) {
  describe_memo_fields([&](const MemoField& field, [[maybe_unused]] auto member) {
    visit(field, member(records)...);
  });
}

// The field a `MemoItem` adds, last.
inline constexpr MemoField kCreatedAtField{"created_at", "createdAt"};

// The same over the 22 fields of `MemoItem`s: the record's, then `created_at`.
template <typename Visit, typename... Items>
constexpr void for_each_memo_item_field(Visit&& visit, Items&... items) {
  for_each_memo_field(visit, items...);
  visit(kCreatedAtField, items.created_at...);
}

}  // namespace quarn::store
