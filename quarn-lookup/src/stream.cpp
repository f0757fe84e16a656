#include "stream.hpp"

#include <algorithm>

#include "json_text.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::lookup {
namespace {

constexpr std::string_view kTermsMarker = "<<TERMS>>";
constexpr std::string_view kFence = "```";

// A string gives itself, a number its JSON text; anything else gives nothing.
std::optional<std::string> value_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  return std::nullopt;
}

std::vector<FieldValue> field_value_pair(const nlohmann::json& object) {
  if (auto field = object.find("field"); field != object.end() && field->is_string()) {
    if (std::optional<std::size_t> index =
            core::WordEntry::field_index(field->get_ref<const std::string&>())) {
      auto value = object.find("value");
      if (value == object.end()) return {};
      std::optional<std::string> text = value_text(*value);
      if (!text) return {};
      return {{*index, std::move(*text)}};
    }
  }
  std::vector<FieldValue> values;
  for (std::size_t index = 0; index < core::WordEntry::kFieldCount; ++index) {
    auto member = object.find(core::WordEntry::kFieldNames[index]);
    if (member == object.end()) continue;
    if (std::optional<std::string> text = value_text(*member)) {
      values.push_back({index, std::move(*text)});
    }
  }
  return values;
}

// The values of a flat object as field_value_pair gives them; none when a
// number is needed, whose text must come from the JSON writer.
std::optional<std::vector<FieldValue>> flat_field_value_pair(const FlatJsonObject& object) {
  using Kind = FlatJsonObject::Kind;
  if (std::optional<std::string> field = object.string_member("field")) {
    if (std::optional<std::size_t> index = core::WordEntry::field_index(*field)) {
      const FlatJsonObject::Member* value = object.find("value");
      if (value == nullptr || value->kind == Kind::Literal) return std::vector<FieldValue>{};
      if (value->kind == Kind::Number) return std::nullopt;
      return std::vector<FieldValue>{{*index, FlatJsonObject::decode(*value)}};
    }
  }
  std::vector<FieldValue> values;
  for (std::size_t index = 0; index < core::WordEntry::kFieldCount; ++index) {
    const FlatJsonObject::Member* member = object.find(core::WordEntry::kFieldNames[index]);
    if (member == nullptr || member->kind == Kind::Literal) continue;
    if (member->kind == Kind::Number) return std::nullopt;
    values.push_back({index, FlatJsonObject::decode(*member)});
  }
  return values;
}

std::vector<FieldValue> parse_field_line(std::string_view line) {
  std::string_view trimmed = trim_white_space(line);
  if (!trimmed.starts_with('{')) return {};
  if (FlatJsonObject flat; flat.scan(trimmed)) {
    if (std::optional<std::vector<FieldValue>> values = flat_field_value_pair(flat)) {
      return std::move(*values);
    }
  }
  std::optional<nlohmann::json> object = parse_json_object(trimmed);
  if (!object) return {};
  return field_value_pair(*object);
}

// The answer as one JSON object, perhaps inside a code fence.
std::vector<FieldValue> one_object_fallback(std::string_view answer) {
  std::string_view text = trim_white_space(answer);
  if (text.starts_with(kFence)) {
    std::size_t line_feed = text.find('\n');
    text = line_feed == std::string_view::npos ? std::string_view() : text.substr(line_feed);
    if (std::size_t closing = text.rfind(kFence); closing != std::string_view::npos) {
      text = text.substr(0, closing);
    }
  }
  std::size_t open = text.find('{');
  std::size_t close = text.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) {
    return {};
  }
  std::optional<nlohmann::json> object = parse_json_object(text.substr(open, close - open + 1));
  if (!object) return {};
  return field_value_pair(*object);
}

// How many bytes at the end of `text` could begin the marker.
std::size_t possible_marker_start(std::string_view text) {
  for (std::size_t n = std::min<std::size_t>(text.size(), kTermsMarker.size() - 1); n >= 2; --n) {
    if (text.substr(text.size() - n) == kTermsMarker.substr(0, n)) return n;
  }
  return !text.empty() && text.back() == '<' ? 1 : 0;
}

// The complete lines of the term buffer; bytes before `scanned` are known to
// hold no line feed, so a long line is not searched again with every piece.
void parse_term_lines(TranslationStream& stream, std::vector<TranslationPiece>& out,
                      std::size_t scanned = 0) {
  std::size_t start = 0;
  std::size_t line_feed;
  while ((line_feed = stream.term_buffer.find('\n', std::max(start, scanned))) !=
         std::string::npos) {
    std::string_view line =
        trim_white_space(std::string_view(stream.term_buffer).substr(start, line_feed - start));
    start = line_feed + 1;
    if (!line.starts_with('{')) continue;
    if (FlatJsonObject flat; flat.scan(line)) {
      std::optional<std::string> term = flat.string_member("term");
      std::optional<std::string> meaning = flat.string_member("meaning");
      if (term && meaning) out.push_back({core::KeyTerm{std::move(*term), std::move(*meaning)}});
      continue;
    }
    std::optional<nlohmann::json> object = parse_json_object(line);
    if (!object) continue;
    auto term = object->find("term");
    auto meaning = object->find("meaning");
    if (term == object->end() || meaning == object->end() || !term->is_string() ||
        !meaning->is_string()) {
      continue;
    }
    out.push_back({core::KeyTerm{term->get<std::string>(), meaning->get<std::string>()}});
  }
  stream.term_buffer.erase(0, start);
}

}  // namespace

std::vector<FieldValue> feed_word_stream(WordStream& stream, std::string_view piece) {
  // Only the new piece can hold a line feed.
  const std::size_t scanned = stream.pending_line.size();
  stream.pending_line.append(piece);
  stream.answer.append(piece);
  std::vector<FieldValue> values;
  std::size_t start = 0;
  std::size_t line_feed;
  while ((line_feed = stream.pending_line.find('\n', std::max(start, scanned))) !=
         std::string::npos) {
    for (FieldValue& value :
         parse_field_line(std::string_view(stream.pending_line).substr(start, line_feed - start))) {
      values.push_back(std::move(value));
    }
    start = line_feed + 1;
  }
  stream.pending_line.erase(0, start);
  if (!values.empty()) stream.field_line_seen = true;
  return values;
}

std::vector<FieldValue> finish_word_answer(WordStream& stream) {
  std::string last_line = std::move(stream.pending_line);
  stream.pending_line.clear();
  std::vector<FieldValue> values = parse_field_line(last_line);
  if (!values.empty()) {
    stream.field_line_seen = true;
  } else if (!stream.field_line_seen) {
    values = one_object_fallback(stream.answer);
    if (!values.empty()) stream.field_line_seen = true;
  }
  stream.answer.clear();
  return values;
}

std::vector<TranslationPiece> feed_translation_stream(TranslationStream& stream,
                                                      std::string_view piece) {
  std::vector<TranslationPiece> pieces;
  if (stream.marker_seen) {
    const std::size_t scanned = stream.term_buffer.size();
    stream.term_buffer.append(piece);
    parse_term_lines(stream, pieces, scanned);
    return pieces;
  }
  stream.pending.append(piece);
  if (std::size_t marker = stream.pending.find(kTermsMarker); marker != std::string::npos) {
    if (marker > 0) pieces.push_back({stream.pending.substr(0, marker)});
    stream.term_buffer = stream.pending.substr(marker + kTermsMarker.size());
    stream.pending.clear();
    stream.marker_seen = true;
    parse_term_lines(stream, pieces);
    return pieces;
  }
  std::size_t held = possible_marker_start(stream.pending);
  if (stream.pending.size() > held) {
    pieces.push_back({stream.pending.substr(0, stream.pending.size() - held)});
    stream.pending.erase(0, stream.pending.size() - held);
  }
  return pieces;
}

std::vector<TranslationPiece> finish_translation_stream(TranslationStream& stream) {
  std::vector<TranslationPiece> pieces;
  if (stream.marker_seen) {
    if (!stream.term_buffer.empty()) {
      stream.term_buffer.push_back('\n');
      parse_term_lines(stream, pieces);
    }
  } else if (!stream.pending.empty()) {
    pieces.push_back({std::move(stream.pending)});
    stream.pending.clear();
  }
  return pieces;
}

void send_field_updates(const std::vector<FieldValue>& values, core::WordEntry& entry,
                        const LookupUpdateSend& send) {
  for (const FieldValue& value : values) {
    entry.set_field(value.field, value.value);
    send({LookupUpdate::Field{value.value, value.field}});
  }
}

void send_translation_pieces(std::vector<TranslationPiece> pieces, core::SentenceEntry& entry,
                             const LookupUpdateSend& send) {
  for (TranslationPiece& piece : pieces) {
    if (std::string* text = std::get_if<std::string>(&piece.value)) {
      entry.translation.append(*text);
      send({LookupUpdate::TranslationDelta{std::move(*text)}});
    } else {
      core::KeyTerm& term = std::get<core::KeyTerm>(piece.value);
      entry.key_terms.push_back(term);
      send({LookupUpdate::KeyTerm{std::move(term.term), std::move(term.meaning)}});
    }
  }
}

StreamSink word_stream_sink(WordStream& stream, core::WordEntry& entry, LookupUpdateSend send) {
  return [&stream, &entry, send = std::move(send)](StreamEvent event) {
    if (auto* delta = std::get_if<StreamEvent::Delta>(&event.value)) {
      send_field_updates(feed_word_stream(stream, delta->text), entry, send);
    }
  };
}

StreamSink translation_stream_sink(TranslationStream& stream, core::SentenceEntry& entry,
                                   LookupUpdateSend send) {
  return [&stream, &entry, send = std::move(send)](StreamEvent event) {
    if (auto* delta = std::get_if<StreamEvent::Delta>(&event.value)) {
      send_translation_pieces(feed_translation_stream(stream, delta->text), entry, send);
    }
  };
}

}  // namespace quarn::lookup
