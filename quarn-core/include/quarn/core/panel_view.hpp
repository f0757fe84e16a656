#pragma once
// The panel's view model: everything the panel page renders, rebuilt whole
// from the PanelState after every change, and the text rules it uses
// (whether a translation says something new, highlight ranges in UTF-16
// units, non-blank lines). Pure functions of their arguments.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quarn/core/panel_state.hpp"
#include "quarn/core/present.hpp"
#include "quarn/core/result.hpp"

namespace quarn::core {

// The chip that switches the answer to the other answer language.
struct FlipChip {
  std::string to{};  // the language tag switched to
  std::string tooltip{};

  bool operator==(const FlipChip&) const = default;
};

struct WordCard {
  std::string headword{};  // the display headword
  std::optional<std::string> ipa{};
  bool ipa_pending = false;  // streaming without error, no pronunciation yet
  std::optional<std::string> pos{};
  std::optional<std::string> lemma_note{};  // the lemma when it differs beyond case
  std::optional<std::string> sense{};
  bool sense_is_model = false;  // `sense` is present
  std::optional<std::string> general{};
  bool show_skeletons = false;  // streaming, no sense yet
  std::optional<std::string> example{};
  std::optional<std::string> example_translation{};

  bool operator==(const WordCard&) const = default;
};

// A half-open range of UTF-16 code units.
struct Utf16Range {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const Utf16Range&) const = default;
};

// The sentence around a word or phrase.
struct SentencePart {
  std::string sentence{};
  std::vector<Utf16Range> marks{};  // at most one: the headword's first occurrence
  std::optional<std::string> translation{};
  bool explain_button = false;  // the translation waits behind a button

  bool operator==(const SentencePart&) const = default;
};

struct KeyTermView {
  std::string term{};
  std::string meaning{};
  bool saved = false;  // saved to the notebook from this panel

  bool operator==(const KeyTermView&) const = default;
};

// The translation of a sentence or paragraph.
struct TranslationPart {
  std::string translation{};  // trailing white space removed
  bool caret = false;
  bool show_skeletons = false;
  std::string original{};
  bool collapsible = false;  // a paragraph's original can be folded away
  bool show_original = false;
  std::size_t paragraph_count = 0;
  std::vector<KeyTermView> key_terms{};

  bool operator==(const TranslationPart&) const = default;
};

// The footer.
struct SaveBar {
  bool save = false;  // a save button exists
  bool saved = false;
  bool can_save = false;
  std::string save_hotkey{};
  std::string copy_label{};
  bool streaming = false;                   // the request to the provider is out
  bool offline = false;                     // the lookup failed with a network failure
  bool deeper = false;                      // the button that opens the explanation drawer
  std::optional<std::string> save_error{};  // why the last save failed

  bool operator==(const SaveBar&) const = default;
};

struct Turn {
  std::optional<std::string> question{};
  std::vector<std::string> paragraphs{};

  bool operator==(const Turn&) const = default;
};

// The explanation drawer.
struct AskPart {
  static constexpr std::size_t kQuestionLimit = 500;  // UTF-16 units

  bool open = false;
  bool on_left = false;
  std::string headword{};
  std::vector<std::string> paragraphs{};
  bool caret = false;
  bool show_skeletons = false;
  bool copy_enabled = false;
  std::optional<ErrorPayload> error{};
  std::vector<Turn> turns{};
  std::optional<std::string> question{};
  bool can_ask = false;
  bool can_regenerate = false;
  std::size_t question_limit = kQuestionLimit;

  bool operator==(const AskPart&) const = default;
};

struct PanelView {
  std::uint64_t lookup_id = 0;
  LookupKind kind = LookupKind::word;
  std::string direction_label{};
  std::optional<FlipChip> flip{};
  bool pinned = false;
  double width = 0;       // logical pixels
  double max_height = 0;  // logical pixels
  double drawer_width = 0;
  std::optional<WordCard> word{};             // word and phrase only
  std::optional<SentencePart> context{};      // word and phrase with a shown context only
  std::optional<TranslationPart> sentence{};  // sentence and paragraph only
  std::optional<ErrorPayload> error{};
  SaveBar footer{};
  AskPart drawer{};
  std::optional<std::string> toast{};

  bool operator==(const PanelView&) const = default;
};

// The view of a state. Never fails.
PanelView build_panel_view(const PanelState& state);

// Whether a candidate translation is worth showing beside the reference: not
// blank, not equal ignoring case and surrounding white space, and (when both
// have at least four distinct words) sharing less than 80% of the larger
// word set.
bool differs_meaningfully(std::optional<std::string_view> candidate, std::string_view reference);

// The distinct lower-cased maximal runs of Unicode letters and numbers.
std::unordered_set<std::string> word_set(std::string_view text);

// At most one range: the needle's first occurrence in the text, in UTF-16
// units of the text. Matching ignores case unless lower-casing changes the
// byte length of the text or the needle. The range always covers whole
// characters of the original text.
std::vector<Utf16Range> highlight_marks(std::string_view text, std::string_view needle);

// The UTF-16 units of a byte range whose ends lie on character boundaries.
Utf16Range utf16_range(std::string_view text, std::size_t start, std::size_t length);

// The lines (split at "\n", a "\r" before it dropped), trimmed, blank ones left out.
std::vector<std::string> split_nonblank_lines(std::string_view text);

}  // namespace quarn::core
