#pragma once
// Reading one JSON value from a text the way the lookup wire formats need it,
// and trimming with a fast path for ASCII edges (the hot path of every line).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarn::lookup {

// One JSON value followed by nothing but JSON white space, nested at most 128
// levels deep; none otherwise.
std::optional<nlohmann::json> parse_json_value(std::string_view text);

// The same, and only when the value is an object.
std::optional<nlohmann::json> parse_json_object(std::string_view text);

// Unicode White_Space removed at both ends, as text::trim does.
std::string_view trim_white_space(std::string_view text);

// The trimmed text after "data:" of a Server-Sent Events data line; none for
// any other line, empty data and "[DONE]".
std::optional<std::string_view> sse_data_text(std::string_view line);

// A JSON object one level deep, read in place: the shape of every streamed
// event and answer line. scan() accepts only what parse_json_object would read
// as the same object, and gives none for anything else (nested values, escaped
// keys, surrogate escapes, numbers with an exponent, many members, any error);
// the caller then falls back to parse_json_object, which decides. Read in
// place because the members take a few hundred bytes.
class FlatJsonObject {
 public:
  static constexpr std::size_t kMaxMembers = 16;

  enum class Kind { String, Number, Literal };  // Literal: true, false or null

  struct Member {
    std::string_view key;
    std::string_view text;  // a string's bytes between the quotes, else the token
    Kind kind = Kind::Literal;
    bool escaped = false;  // the string holds escape sequences
  };

  // Reads `text` into this object; false, leaving it unusable, for anything
  // it does not accept.
  bool scan(std::string_view text);

  // The last member of that name, as nlohmann keeps the last of repeated keys.
  const Member* find(std::string_view key) const;

  // The decoded text of the member when it is a string; none otherwise.
  std::optional<std::string> string_member(std::string_view key) const;

  // A string member's decoded text.
  static std::string decode(const Member& member);

 private:
  std::array<Member, kMaxMembers> members_{};
  std::size_t count_ = 0;
};

// The member of a parsed object when it is a string; none otherwise.
std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key);

// The JSON object of one streamed event: read in place when it is flat, as
// almost every event is, else by parse_json_object; both readings give the
// same members.
class EventObject {
 public:
  // Reads `text`; false when it is not one JSON object (nothing is kept then).
  bool read(std::string_view text);

  // The decoded text of the member when it is a string; none otherwise.
  std::optional<std::string> string_member(std::string_view key) const;

 private:
  FlatJsonObject flat_;
  std::optional<nlohmann::json> parsed_;  // set when the full parser read it
};

}  // namespace quarn::lookup
