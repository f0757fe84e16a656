#pragma once
// Incremental parsing of the streamed model text of panel lookups: word
// answers become WordEntry field values line by line, sentence answers become
// translation text and key terms at the "<<TERMS>>" marker. Each value leaves
// as soon as it is complete.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn/core/result.hpp"
#include "quarn/lookup/messages.hpp"
#include "quarn/lookup/provider.hpp"

namespace quarn::lookup {

// A value for one WordEntry field (index 0 to 9).
struct FieldValue {
  std::size_t field = 0;
  std::string value;
  bool operator==(const FieldValue&) const = default;
};

struct WordStream {
  std::string pending_line;  // text after the last line feed
  std::string answer;        // everything received, for the one-object fallback
  bool field_line_seen = false;
};

std::vector<FieldValue> feed_word_stream(WordStream& stream, std::string_view piece);
// The values of the last line, or of an answer written as one JSON object.
std::vector<FieldValue> finish_word_answer(WordStream& stream);

struct TranslationStream {
  std::string pending;      // translation text held back: a possible marker start
  std::string term_buffer;  // text after the marker not yet parsed
  bool marker_seen = false;
};

struct TranslationPiece {
  std::variant<std::string, core::KeyTerm> value;  // translation text or a key term
  bool operator==(const TranslationPiece&) const = default;
};

std::vector<TranslationPiece> feed_translation_stream(TranslationStream& stream,
                                                      std::string_view piece);
std::vector<TranslationPiece> finish_translation_stream(TranslationStream& stream);

// Sends one lookup update; a receiver that has gone drops it silently.
using LookupUpdateSend = std::function<void(LookupUpdate)>;

// Applies each value to the entry and sends it as a Field update.
void send_field_updates(const std::vector<FieldValue>& values, core::WordEntry& entry,
                        const LookupUpdateSend& send);
// Appends each piece to the entry and sends it as TranslationDelta or KeyTerm.
void send_translation_pieces(std::vector<TranslationPiece> pieces, core::SentenceEntry& entry,
                             const LookupUpdateSend& send);

// The sinks a lookup task hands to lookup_word and translate. They borrow the
// task's state, which must outlive the provider's operation; both ignore
// Conversation events.
StreamSink word_stream_sink(WordStream& stream, core::WordEntry& entry, LookupUpdateSend send);
StreamSink translation_stream_sink(TranslationStream& stream, core::SentenceEntry& entry,
                                   LookupUpdateSend send);

}  // namespace quarn::lookup
