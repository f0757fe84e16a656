#include "quarn/core/panel_view.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "quarn/base/ascii.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/text.hpp"

namespace quarn::core {
namespace {

constexpr double kWordWidth = 380;
constexpr double kSentenceWidth = 400;
constexpr double kClosedDrawerMaxHeight = 380;
constexpr double kOpenDrawerMaxHeight = 520;
constexpr double kDrawerWidth = 360;
constexpr double kSharedWordsThreshold = 0.8;
constexpr std::size_t kFewestWordsCompared = 4;

bool is_word_like(LookupKind kind) {
  return kind == LookupKind::word || kind == LookupKind::phrase;
}

// Appends the full lower-case form of one scalar value (language-neutral).
void append_lowercase(std::string& out, char32_t scalar) {
  if (scalar < 0x80) {
    out.push_back(
        static_cast<char>(scalar >= 'A' && scalar <= 'Z' ? scalar + ('a' - 'A') : scalar));
    return;
  }
  UChar source[2];
  std::int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(scalar));
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t lowered_length =
      u_strToLower(lowered, std::size(lowered), source, source_length, "", &status);
  if (U_FAILURE(status)) {
    text::append_utf8(out, scalar);
    return;
  }
  for (std::int32_t at = 0; at < lowered_length;) {
    UChar32 unit_scalar = 0;
    U16_NEXT(lowered, at, lowered_length, unit_scalar);
    text::append_utf8(out, static_cast<char32_t>(unit_scalar));
  }
}

// A text lower-cased character by character, with where each original
// character starts in both texts (plus the two ends), so that a match in the
// lower-cased text can be placed in the original.
struct LoweredText {
  std::string text;
  std::vector<std::size_t> lowered_starts;
  std::vector<std::size_t> original_starts;

  explicit LoweredText(std::string_view original) {
    text.reserve(original.size());
    text::for_each_scalar(original, [&](char32_t scalar, std::size_t offset, std::size_t) {
      lowered_starts.push_back(text.size());
      original_starts.push_back(offset);
      append_lowercase(text, scalar);
    });
    lowered_starts.push_back(text.size());
    original_starts.push_back(original.size());
  }

  // The original offset of a lowered offset that starts a character's
  // lowered form (or is the end); none inside one.
  std::optional<std::size_t> original_offset(std::size_t lowered_offset) const {
    auto found = std::lower_bound(lowered_starts.begin(), lowered_starts.end(), lowered_offset);
    if (found == lowered_starts.end() || *found != lowered_offset) return std::nullopt;
    return original_starts[static_cast<std::size_t>(found - lowered_starts.begin())];
  }
};

std::string lowercase_by_character(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  text::for_each_scalar(
      text, [&](char32_t scalar, std::size_t, std::size_t) { append_lowercase(out, scalar); });
  return out;
}

std::vector<Utf16Range> one_range(std::string_view text, std::size_t start, std::size_t end) {
  return {utf16_range(text, start, end - start)};
}

// The first occurrence that ignores case, placed in the original text; a
// match that begins or ends inside one character's lower-case form is none.
std::vector<Utf16Range> find_ignoring_case(std::string_view text, const LoweredText& lowered,
                                           std::string_view lowered_needle) {
  for (std::size_t at = lowered.text.find(lowered_needle); at != std::string::npos;
       at = lowered.text.find(lowered_needle, at + 1)) {
    std::optional<std::size_t> start = lowered.original_offset(at);
    std::optional<std::size_t> end = lowered.original_offset(at + lowered_needle.size());
    if (start && end) return one_range(text, *start, *end);
  }
  return {};
}

// The first occurrence of the exact bytes that starts and ends on character
// boundaries (a needle of invalid UTF-8 could otherwise match inside one).
std::vector<Utf16Range> find_exact(std::string_view text, std::string_view needle) {
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    if (text::is_char_boundary(text, at) && text::is_char_boundary(text, at + needle.size())) {
      return one_range(text, at, at + needle.size());
    }
  }
  return {};
}

bool is_letter_or_number(char32_t scalar) {
  if (scalar < 0x80) {
    return (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z') ||
           (scalar >= '0' && scalar <= '9');
  }
  return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::unordered_set<std::string> words_of_lowered(std::string_view lowered) {
  std::unordered_set<std::string> words;
  std::size_t run_start = 0;
  std::size_t run_end = 0;
  auto close_run = [&] {
    if (run_end > run_start) words.emplace(lowered.substr(run_start, run_end - run_start));
  };
  text::for_each_scalar(lowered, [&](char32_t scalar, std::size_t offset, std::size_t length) {
    if (!is_letter_or_number(scalar)) {
      close_run();
      run_start = run_end = offset + length;
      return;
    }
    run_end = offset + length;
  });
  close_run();
  return words;
}

std::size_t count_nonblank_paragraphs(std::string_view text) {
  constexpr std::string_view kBreak = "\n\n";
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find(kBreak, start);
    if (!text::is_blank(text.substr(start, end - start))) ++count;
    if (end == std::string_view::npos) return count;
    start = end + kBreak.size();
  }
}

std::optional<FlipChip> flip_chip(const PanelState& state) {
  std::optional<std::string> target = flip_target_language(
      state.target_language, state.answer_language, state.second_answer_language);
  if (!target) return std::nullopt;
  std::string tooltip =
      fmt::format("Switch to {} — your second answer language", language_native_name(*target));
  return FlipChip{std::move(*target), std::move(tooltip)};
}

std::optional<std::string> lemma_note(const WordEntry& entry, std::string_view headword) {
  if (!entry.lemma || lowercase(*entry.lemma) == lowercase(headword)) return std::nullopt;
  return entry.lemma;
}

WordCard word_card(const PanelState& state) {
  const WordEntry& entry = state.word;
  WordCard card;
  card.headword = std::string(state.display_headword());
  card.ipa = entry.ipa;
  card.ipa_pending = !entry.ipa && state.loading && !state.error;
  card.pos = entry.pos;
  card.lemma_note = lemma_note(entry, card.headword);
  card.sense = entry.sense_in_context;
  card.sense_is_model = entry.sense_in_context.has_value();
  card.general = entry.general_meaning;
  card.show_skeletons = !entry.sense_in_context && state.loading;
  card.example = entry.example;
  card.example_translation = entry.example_translation;
  return card;
}

std::optional<SentencePart> sentence_part(const PanelState& state) {
  const ContextTreatment treatment = state.context_treatment();
  if (treatment == ContextTreatment::Hidden || !state.context) return std::nullopt;
  const std::string& context = *state.context;
  const std::optional<std::string>& translation = state.word.context_translation;
  const bool differs = differs_meaningfully(translation, context);
  const bool requested = state.sentence_translation_requested;

  SentencePart part;
  part.sentence = context;
  part.marks = highlight_marks(context, state.display_headword());
  if ((treatment == ContextTreatment::Shown || requested) && differs)
    part.translation = translation;
  part.explain_button = treatment == ContextTreatment::OnRequest && !requested && differs;
  return part;
}

TranslationPart translation_part(const PanelState& state) {
  TranslationPart part;
  part.translation = std::string(text::trim_end(state.translation));
  part.caret = state.loading && !state.translation.empty();
  part.show_skeletons = state.loading && state.translation.empty();
  part.original = state.text;
  part.collapsible = state.kind == LookupKind::paragraph;
  part.show_original = state.kind != LookupKind::paragraph || state.show_original || state.loading;
  part.paragraph_count = count_nonblank_paragraphs(state.text);
  part.key_terms.reserve(state.key_terms.size());
  for (const KeyTerm& term : state.key_terms) {
    part.key_terms.push_back(
        KeyTermView{term.term, term.meaning, state.saved_terms.contains(term.term)});
  }
  return part;
}

SaveBar save_bar(const PanelState& state) {
  const bool word_like = is_word_like(state.kind);
  SaveBar bar;
  bar.save = word_like;
  bar.saved = state.saved;
  bar.can_save =
      word_like && !state.saved && !state.loading && state.word.sense_in_context.has_value();
  bar.save_hotkey = state.save_hotkey_label;
  bar.copy_label = word_like ? "Copy meaning" : "Copy translation";
  bar.streaming = state.loading && state.requesting;
  bar.offline = state.error && state.error->is<LookupError::Network>();
  bar.deeper = !state.error && !state.loading && state.signed_in && !state.explain.open;
  bar.save_error = state.save_error;
  return bar;
}

AskPart ask_part(const PanelState& state) {
  const ExplainThread& thread = state.explain;
  AskPart part;
  part.open = thread.open;
  part.on_left = thread.on_left;
  part.headword = std::string(state.display_headword());
  part.paragraphs = split_nonblank_lines(thread.answer);
  part.caret = thread.streaming && !part.paragraphs.empty();
  part.show_skeletons = thread.streaming && thread.answer.empty() && !thread.error;
  part.copy_enabled = !thread.plain_text().empty();
  if (thread.error) part.error = ErrorPayload::from_error(*thread.error);
  part.turns.reserve(thread.turns.size());
  for (const ExplainTurn& turn : thread.turns) {
    part.turns.push_back(Turn{turn.question, split_nonblank_lines(turn.answer)});
  }
  part.question = thread.question;
  part.can_ask = thread.can_ask();
  part.can_regenerate = !thread.streaming;
  return part;
}

}  // namespace

PanelView build_panel_view(const PanelState& state) {
  const bool word_like = is_word_like(state.kind);
  PanelView view;
  view.lookup_id = state.lookup_id;
  view.kind = state.kind;
  view.direction_label = direction_label(state.source_language, state.target_language);
  view.flip = flip_chip(state);
  view.pinned = state.pinned;
  view.width = word_like ? kWordWidth : kSentenceWidth;
  view.max_height = state.explain.open ? kOpenDrawerMaxHeight : kClosedDrawerMaxHeight;
  view.drawer_width = kDrawerWidth;
  if (word_like) {
    view.word = word_card(state);
    view.context = sentence_part(state);
  } else {
    view.sentence = translation_part(state);
  }
  if (state.error) view.error = ErrorPayload::from_error(*state.error);
  view.footer = save_bar(state);
  view.drawer = ask_part(state);
  view.toast = state.toast;
  return view;
}

bool differs_meaningfully(std::optional<std::string_view> candidate, std::string_view reference) {
  if (!candidate) return false;
  const std::string_view trimmed_candidate = text::trim(*candidate);
  if (trimmed_candidate.empty()) return false;
  const std::string lowered_candidate = lowercase(trimmed_candidate);
  const std::string lowered_reference = lowercase(text::trim(reference));
  if (lowered_candidate == lowered_reference) return false;

  const std::unordered_set<std::string> candidate_words = words_of_lowered(lowered_candidate);
  const std::unordered_set<std::string> reference_words = words_of_lowered(lowered_reference);
  if (candidate_words.size() < kFewestWordsCompared ||
      reference_words.size() < kFewestWordsCompared) {
    return true;
  }
  const bool candidate_smaller = candidate_words.size() <= reference_words.size();
  const auto& smaller = candidate_smaller ? candidate_words : reference_words;
  const auto& larger = candidate_smaller ? reference_words : candidate_words;
  const auto shared = static_cast<double>(
      std::count_if(smaller.begin(), smaller.end(),
                    [&larger](const std::string& word) { return larger.contains(word); }));
  return shared / static_cast<double>(larger.size()) < kSharedWordsThreshold;
}

std::unordered_set<std::string> word_set(std::string_view text) {
  return words_of_lowered(lowercase(text));
}

std::vector<Utf16Range> highlight_marks(std::string_view text, std::string_view needle) {
  if (needle.empty()) return {};
  if (ascii::is_ascii(text) && ascii::is_ascii(needle)) {
    const std::size_t at = text::ascii_lowercase(text).find(text::ascii_lowercase(needle));
    if (at == std::string::npos) return {};
    return {Utf16Range{at, at + needle.size()}};
  }
  const LoweredText lowered(text);
  const std::string lowered_needle = lowercase_by_character(needle);
  if (lowered.text.size() == text.size() && lowered_needle.size() == needle.size()) {
    return find_ignoring_case(text, lowered, lowered_needle);
  }
  return find_exact(text, needle);
}

Utf16Range utf16_range(std::string_view text, std::size_t start, std::size_t length) {
  return Utf16Range{text::utf16_offset_of_byte(text, start),
                    text::utf16_offset_of_byte(text, start + length)};
}

std::vector<std::string> split_nonblank_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text::trim(text.substr(start, end - start));
    if (!line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

}  // namespace quarn::core
