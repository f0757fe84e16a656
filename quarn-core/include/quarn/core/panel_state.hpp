#pragma once
// What the floating panel knows about its current lookup: the captured text,
// the languages, the answer as it streams in, the explanation drawer's
// conversation, the last failure and the interface flags. A plain value: the
// panel's owner keeps one per shown panel under its panel lock, changes it
// through the operations below and a few flag writes of its own, and rebuilds
// the view (panel_view.hpp) after every change.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quarn/core/failure.hpp"
#include "quarn/core/result.hpp"
#include "quarn/core/updates.hpp"

namespace quarn::core {

// One finished exchange of the explanation drawer.
struct ExplainTurn {
  std::optional<std::string> question{};  // none for the opening explanation
  std::string answer{};

  bool operator==(const ExplainTurn&) const = default;
};

// The explanation drawer's conversation.
struct ExplainThread {
  std::string answer{};                          // being streamed, or last received
  std::vector<ExplainTurn> turns{};              // finished exchanges, oldest first
  std::optional<std::string> conversation_id{};  // what follow-up questions continue
  std::optional<std::string> question{};         // what `answer` answers; none for the first
  std::optional<LookupError> error{};            // why the current explanation failed
  bool open = false;                             // set and cleared by the owner
  bool on_left = false;                          // set by the owner when it places the panel
  bool streaming = false;

  // The current exchange becomes a finished turn (whatever it holds) and a
  // follow-up with this question starts streaming; the conversation id stays.
  void ask(std::string new_question);

  // Not streaming, no error and an answer that is not blank.
  bool can_ask() const;

  // The whole conversation for the copy command: each exchange whose answer
  // is not blank as its question (as stored), a blank line and its trimmed
  // answer; exchanges joined by a blank line. Empty when none is kept.
  std::string plain_text() const;

  // Clears the conversation; open, on_left and streaming stay.
  void reset();

  // One message of the explanation stream: Delta appends, Conversation sets
  // the id, Done replaces the answer and stops streaming, Failed records the
  // error and stops streaming, Requesting changes nothing.
  void apply_update(const ExplainUpdate& update);

  bool operator==(const ExplainThread&) const = default;
};

// How the panel treats the sentence around a word or phrase. The ordinal is
// what the callers compare.
enum class ContextTreatment : std::uint8_t {
  Hidden = 0,     // no context box
  OnRequest = 1,  // the context's translation waits behind a button
  Shown = 2,      // the translation is shown at once
};

struct PanelState {
  // A fresh panel for a capture: the text and context are cleaned, the kind
  // classified, the context's language detected, leaning towards the
  // languages the user reads (resolved primary subtags, kept in
  // `reading_languages`) and the two answer languages, as the lookup's own
  // detection does; loading, nothing answered.
  PanelState(std::uint64_t lookup_id, std::string_view captured_text,
             std::optional<std::string_view> context, std::string answer_language,
             std::string second_answer_language, std::vector<std::string> reading_languages = {});

  std::string text;
  std::string source_language = "en";  // replaced by Started
  std::string target_language;         // replaced by Started
  std::string answer_language;
  std::string second_answer_language;
  std::vector<std::string> reading_languages{};  // primary subtags
  WordEntry word{};                              // headword = text until the answer brings its own
  std::string translation{};
  std::vector<KeyTerm> key_terms{};
  ExplainThread explain{};
  std::string save_hotkey_label = "Ctrl+Alt+S";  // replaced by the owner
  std::optional<std::string> context{};
  std::optional<std::string> context_language{};
  std::optional<LookupResult> result{};  // the finished answer
  std::optional<std::string> toast{};    // set and cleared by the owner
  std::optional<LookupError> error{};
  // Why the last save from this panel failed, as the user reads it; set by
  // the owner when a save fails and cleared when one succeeds.
  std::optional<std::string> save_error{};
  std::unordered_set<std::string> saved_terms{};  // exact key-term texts
  std::uint64_t lookup_id = 0;
  bool loading = true;
  bool requesting = false;  // no stored answer; the provider is being asked
  bool pinned = false;
  bool saved = false;
  bool sentence_translation_requested = false;
  bool show_original = false;
  bool signed_in = true;
  LookupKind kind = LookupKind::word;

  // Back to loading for a retry or a language flip under a new lookup id: the
  // answer, error, result, saved mark, save failure, requested context
  // translation and the drawer's conversation go; texts, languages, kind and
  // the other flags stay.
  void reset_answer(std::uint64_t new_lookup_id);

  // One message of the lookup stream.
  void apply_update(const LookupUpdate& update);

  // What the copy command puts on the clipboard: the trimmed translation of a
  // sentence or paragraph; the headword, sense and general meaning of a word
  // or phrase, one per line, where present.
  std::string copy_text() const;

  // The headword the panel shows: the answer's, else the looked-up text.
  std::string_view display_headword() const;

  ContextTreatment context_treatment() const;

  bool operator==(const PanelState&) const = default;
};

}  // namespace quarn::core
