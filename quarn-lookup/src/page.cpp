#include "page.hpp"

#include <algorithm>
#include <array>

#include "quarn/base/utf8.hpp"
#include "quarn/core/detect.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/script.hpp"
#include "quarn/core/text.hpp"
#include "segments.hpp"

namespace quarn::lookup {
namespace {

// Texts longer than this always count as prose.
constexpr std::size_t kLabelMaxChars = 48;

constexpr std::array<char32_t, 11> kSentenceEnds = {U'!',      U'.',      U'?',      U'\u061F',
                                                    U'\u06D4', U'\u0964', U'\u0965', U'\u2026',
                                                    U'\u3002', U'\uFF01', U'\uFF1F'};

bool has_sentence_end(std::string_view text) {
  bool found = false;
  text::for_each_scalar(text, [&](char32_t scalar, std::size_t, std::size_t) {
    if (std::find(kSentenceEnds.begin(), kSentenceEnds.end(), scalar) != kSentenceEnds.end()) {
      found = true;
    }
  });
  return found;
}

std::size_t decimal_digits(std::size_t number) {
  std::size_t digits = 1;
  while (number >= 10) {
    number /= 10;
    ++digits;
  }
  return digits;
}

std::string joined_lines(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    if (&text != &texts.front()) joined.push_back('\n');
    joined.append(text);
  }
  return joined;
}

// The blocks chosen for translation and the languages of the page.
struct PagePlan {
  std::string source_language;
  std::string target_language;
  std::vector<std::size_t> selected;  // block indexes, ascending
};

PagePlan plan_page(const std::vector<std::string>& blocks, const AnswerLanguages& languages) {
  // The blocks are detected leaning towards the user's languages, as a
  // lookup's text is.
  const std::vector<std::string> user = core::detection_languages(
      languages.reading_languages, languages.answer_language, languages.second_answer_language);
  std::string page_language = core::detect_language(joined_lines(blocks), user).value_or("en");
  PagePlan plan;
  plan.target_language = core::same_language(page_language, languages.answer_language)
                             ? languages.second_answer_language
                             : languages.answer_language;
  std::optional<std::string> first_language;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (!has_letter(blocks[index])) continue;
    std::string language = core::detect_language(blocks[index], user).value_or(page_language);
    if (core::same_language(language, plan.target_language)) continue;
    plan.selected.push_back(index);
    if (!first_language) first_language = std::move(language);
  }
  plan.source_language = first_language.value_or(page_language);
  return plan;
}

// One batch in flight: its parser, the block index of each of its segments
// and how many blocks it reported.
struct PageBatch {
  SegmentParser parser;
  std::vector<std::size_t> block_indexes;
  std::size_t reported = 0;
  const Sender<PageUpdate>* sender = nullptr;
  std::vector<bool> seen = std::vector<bool>(block_indexes.size(), false);

  // Each block once: a number the answer repeats keeps its first text, so the
  // count never passes the blocks announced.
  void report(Segment segment) {
    if (segment.number >= block_indexes.size() || seen[segment.number]) return;
    seen[segment.number] = true;
    ++reported;
    sender->send(
        {PageUpdate::BlockTranslated{block_indexes[segment.number], std::move(segment.text)}});
  }
};

StreamSink page_stream_sink(PageBatch& batch) {
  return [&batch](StreamEvent event) {
    if (auto* delta = std::get_if<StreamEvent::Delta>(&event.value)) {
      for (Segment& segment : parse_segment_stream(batch.parser, delta->text)) {
        batch.report(std::move(segment));
      }
    }
  };
}

// Sends one batch and reports its segments; gives the number reported.
Task<Result<std::size_t, LookupError>> translate_batch(const LookupProvider& provider,
                                                       PageRequest request,
                                                       std::vector<std::size_t> block_indexes,
                                                       const Sender<PageUpdate>& sender) {
  PageBatch batch{SegmentParser(block_indexes.size()), std::move(block_indexes), 0, &sender};
  ProviderOperation operation = provider.translate_page(request, page_stream_sink(batch));
  Result<void, LookupError> outcome = co_await std::move(operation);
  if (!outcome) co_return fail(std::move(outcome.error()));
  for (Segment& segment : finish_segment_stream(batch.parser)) batch.report(std::move(segment));
  if (batch.reported == 0) co_return fail(LookupError::empty_response());
  co_return batch.reported;
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t limit) {
  constexpr std::size_t kMarkerRoom = 6;
  const std::size_t keep = limit < kMarkerRoom ? 0 : limit - kMarkerRoom;
  return std::string(text::first_scalars(text, keep));
}

std::vector<std::vector<std::size_t>> batch_segments(const std::vector<std::string>& texts,
                                                     std::size_t limit) {
  constexpr std::size_t kMarkerChars = 5;  // "<<", ">> " around the number
  std::vector<std::vector<std::size_t>> batches;
  std::vector<std::size_t> filling;
  std::size_t sum = 0;
  for (std::size_t position = 0; position < texts.size(); ++position) {
    std::size_t cost =
        text::count_scalars(texts[position]) + kMarkerChars + decimal_digits(filling.size());
    if (!filling.empty() && sum + cost > limit) {
      batches.push_back(std::move(filling));
      filling.clear();
      sum = 0;
    }
    filling.push_back(position);
    sum += cost;
  }
  if (!filling.empty()) batches.push_back(std::move(filling));
  return batches;
}

PageKind choose_page_kind(const std::vector<std::string>& texts) {
  std::size_t prose = 0;
  std::size_t label = 0;
  for (const std::string& text : texts) {
    std::size_t count = text::count_scalars(text);
    if (count > kLabelMaxChars || has_sentence_end(text)) {
      prose += count;
    } else {
      label += count;
    }
  }
  return label > prose ? PageKind::Label : PageKind::Prose;
}

bool has_letter(std::string_view text) {
  bool found = false;
  text::for_each_scalar(text, [&](char32_t scalar, std::size_t, std::size_t) {
    if (core::is_letter(scalar)) found = true;
  });
  return found;
}

Task<void> run_page_translation(std::shared_ptr<EngineContext> engine,
                                std::vector<std::string> blocks, AnswerLanguages languages,
                                Sender<PageUpdate> sender) {
  for (std::string& block : blocks) block = core::normalize_text(block);
  const PagePlan plan = plan_page(blocks, languages);
  sender.send(
      {PageUpdate::Started{plan.source_language, plan.target_language, plan.selected.size()}});
  if (plan.selected.empty()) {
    sender.send({PageUpdate::Finished{0, 0}});
    co_return;
  }

  std::vector<std::string> segments;
  segments.reserve(plan.selected.size());
  for (std::size_t index : plan.selected) {
    segments.push_back(truncate_chars(blocks[index], kPageCharacterLimit));
  }
  const std::vector<std::vector<std::size_t>> batches =
      batch_segments(segments, kPageCharacterLimit);
  std::size_t left_over = 0;
  for (std::size_t batch = kPageBatchLimit; batch < batches.size(); ++batch) {
    left_over += batches[batch].size();
  }

  std::shared_ptr<const LookupProvider> provider = engine->provider();
  std::size_t translated = 0;
  for (std::size_t batch = 0; batch < std::min(batches.size(), kPageBatchLimit); ++batch) {
    PageRequest request{{}, plan.source_language, plan.target_language, PageKind::Prose};
    std::vector<std::size_t> block_indexes;
    for (std::size_t position : batches[batch]) {
      request.segments.push_back(segments[position]);
      block_indexes.push_back(plan.selected[position]);
    }
    request.page_kind = choose_page_kind(request.segments);
    Task<Result<std::size_t, LookupError>> translating =
        translate_batch(*provider, std::move(request), std::move(block_indexes), sender);
    Result<std::size_t, LookupError> reported = co_await std::move(translating);
    if (!reported) {
      sender.send({PageUpdate::Failed{std::move(reported.error())}});
      co_return;
    }
    translated += *reported;
  }
  sender.send({PageUpdate::Finished{translated, left_over}});
}

}  // namespace quarn::lookup
