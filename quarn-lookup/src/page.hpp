#pragma once
// Page translation: the block texts of a captured screen area are cleaned,
// the blocks that need translating are chosen, cut and batched, and each of
// at most four batches goes to the provider as numbered segments; every
// segment of the streamed answer is reported as soon as the next one begins.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine_context.hpp"
#include "quarn/base/channel.hpp"
#include "quarn/base/task.hpp"
#include "quarn/lookup/messages.hpp"
#include "quarn/lookup/provider.hpp"

namespace quarn::lookup {

inline constexpr std::size_t kPageCharacterLimit = 3000;
inline constexpr std::size_t kPageBatchLimit = 4;

// The first `limit - 6` characters of a longer text (0 when the limit is
// below 6); a text that fits is returned unchanged. No mark is added.
std::string truncate_chars(std::string_view text, std::size_t limit);

// Groups the texts, in order, into batches of positions whose character
// counts plus their "<<k>> " markers stay within `limit`; a batch always
// holds at least one text.
std::vector<std::vector<std::size_t>> batch_segments(const std::vector<std::string>& texts,
                                                     std::size_t limit);

// `Label` when short texts without a sentence end hold more characters than
// the others; else (ties and no texts too) `Prose`.
PageKind choose_page_kind(const std::vector<std::string>& texts);

// Whether a text holds an ASCII letter or a letter at or above U+00AA.
bool has_letter(std::string_view text);

// The task of one page translation (started by
// `LookupEngine::start_page_translation`).
Task<void> run_page_translation(std::shared_ptr<EngineContext> engine,
                                std::vector<std::string> blocks, AnswerLanguages languages,
                                Sender<PageUpdate> sender);

}  // namespace quarn::lookup
