/*
 * Reads one JSON page of memos straight from the text into the result, with a single cursor that
 * moves forward and no document tree in between. A table built at compile time from the memo field
 * descriptions gives the key names and kinds, and each row gets a matching set of pointers into
 * its own fields. A step that meets something it does not accept fails, and that failure ends the
 * scan, so the caller gets a complete page or nullopt.
 */
#include "page_scan.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "quarn/base/utf8.hpp"

namespace quarn::sync {
namespace {

// The WireMemo keys in wire order, with how each value is read.
enum class Member { Text, OptionalText, Tags };

struct MemoKey {
  std::string_view name;
  Member kind;
};

template <typename T>
constexpr Member member_kind() {
  if constexpr (std::is_same_v<T, std::string>) {
    return Member::Text;
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return Member::OptionalText;
  } else {
    // A field of another type stops the build here, which lets slots_of treat its last branch as
    // the tags.
    static_assert(std::is_same_v<T, std::optional<std::vector<std::string>>>);
    return Member::Tags;
  }
}

constexpr std::array<MemoKey, store::kMemoFieldCount> kMemoKeys = [] {
  std::array<MemoKey, store::kMemoFieldCount> keys{};
  std::size_t index = 0;
  // Keys are numbered in the order of this visit, while slots_of numbers its pointers in the order
  // of for_each_memo_field. The two orders must agree, or values land in the wrong fields.
  store::describe_memo_fields([&](const store::MemoField& field, auto member) {
    using Type = std::remove_cvref_t<decltype(member(std::declval<WireMemo&>()))>;
    keys[index++] = {field.key, member_kind<Type>()};
  });
  return keys;
}();

// Where the scanner puts each value of a row, by key index.
struct MemoSlots {
  std::array<std::string*, store::kMemoFieldCount> texts{};
  std::array<std::optional<std::string>*, store::kMemoFieldCount> optional_texts{};
  // There is room for one Tags field; a second would overwrite this pointer in slots_of.
  std::optional<std::vector<std::string>>* tags = nullptr;
};

MemoSlots slots_of(WireMemo& memo) {
  MemoSlots slots;
  std::size_t index = 0;
  store::for_each_memo_field(
      [&](const store::MemoField&, auto& member) {
        using Type = std::remove_cvref_t<decltype(member)>;
        if constexpr (member_kind<Type>() == Member::Text) {
          slots.texts[index] = &member;
        } else if constexpr (member_kind<Type>() == Member::OptionalText) {
          slots.optional_texts[index] = &member;
        } else {
          slots.tags = &member;
        }
        ++index;
      },
      memo);
  return slots;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes copied as they are inside a string: printable ASCII but '"' and '\\'.
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> plain{};
  // The range ends at 0x7F, so DEL counts as plain too. Bytes from 0x80 stay false and go through
  // the UTF-8 check in string.
  for (int byte = 0x20; byte < 0x80; ++byte) plain[byte] = byte != '"' && byte != '\\';
  return plain;
}();

std::size_t key_index(std::string_view key) {
  std::size_t index = 0;
  while (index < kMemoKeys.size() && kMemoKeys[index].name != key) ++index;
  // For an unknown key this is the table size, which memo tests for.
  return index;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<ScannedPullPage> page() {
    ScannedPullPage page;
    bool seen_time = false, seen_items = false, seen_cursor = false, seen_more = false;
    if (!take('{')) return std::nullopt;
    // once runs before the value is read, so a repeated known key fails the whole page.
    bool ok = members([&](std::string_view key) {
      if (key == "serverTime") return once(seen_time) && optional_string(page.server_time);
      if (key == "items") return once(seen_items) && memo_list(page.items);
      if (key == "nextCursor") return once(seen_cursor) && optional_string(page.next_cursor);
      if (key == "hasMore") return once(seen_more) && boolean(page.has_more);
      return skip_plain_value();
    });
    skip_space();
    // White space may follow the closing brace, but nothing else. serverTime and nextCursor may be
    // absent; items and hasMore may not.
    if (!ok || pos_ != text_.size() || !seen_items || !seen_more) return std::nullopt;
    return page;
  }

 private:
  static bool once(bool& seen) {
    if (seen) return false;
    seen = true;
    return true;
  }

  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\t')) {
      ++pos_;
    }
  }

  bool take(char c) {
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool peek_is(char c) {
    skip_space();
    return pos_ < text_.size() && text_[pos_] == c;
  }

  bool word(std::string_view expected) {
    skip_space();
    // What follows the word is not checked here: in "nullx" the word matches, and the caller's
    // next take fails on the x.
    if (text_.substr(pos_, expected.size()) != expected) return false;
    pos_ += expected.size();
    return true;
  }

  // An object's members after its "{": `member(key)` reads each value.
  template <typename Read>
  bool members(Read member) {
    if (take('}')) return true;
    std::string decoded;
    while (true) {
      std::string_view key;
      // A comma leads back here, so {"a":1,} fails for lack of a second key. The key may be a view
      // of decoded, which a later key can overwrite, so member must not keep it.
      if (!peek_is('"') || !key_text(key, decoded) || !take(':') || !member(key)) return false;
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  // A string with the strict reader's rules: well-formed UTF-8, no control
  // characters, the JSON escapes (surrogates only as pairs).
  bool string(std::string& out) {
    out.clear();
    if (!take('"')) return false;
    while (true) {
      std::size_t run = pos_;
      while (pos_ < text_.size()) {
        auto byte = static_cast<unsigned char>(text_[pos_]);
        if (kPlainByte[byte]) {
          ++pos_;
          continue;
        }
        if (byte >= 0x80) {
          text::Decoded decoded = text::decode_at(text_, pos_);
          // A replacement scalar from decode_at counts as malformed input unless the bytes EF BF
          // BD really stand in the text, so a genuine U+FFFD passes.
          bool replacement = decoded.length == 3 && text_.substr(pos_, 3) == "\xEF\xBF\xBD";
          if (decoded.scalar == text::kReplacement && !replacement) return false;
          pos_ += decoded.length;
          continue;
        }
        break;  // '"', '\\' or a control character
      }
      // The run is copied in one piece, and before escape appends its character, which keeps the
      // output in order.
      out.append(text_, run, pos_ - run);
      if (pos_ >= text_.size()) return false;
      char stop = text_[pos_++];
      if (stop == '"') return true;
      if (stop != '\\' || !escape(out)) return false;  // a control character, or a bad escape
    }
  }

  // A key as it stands in the text when it is plain ASCII (the usual case),
  // else decoded into `decoded`.
  bool key_text(std::string_view& key, std::string& decoded) {
    // Relies on peek_is having just left pos_ on the opening quotation mark.
    std::size_t start = pos_ + 1;  // after the quotation mark
    std::size_t end = start;
    while (end < text_.size() && kPlainByte[static_cast<unsigned char>(text_[end])]) ++end;
    if (end < text_.size() && text_[end] == '"') {
      key = text_.substr(start, end - start);
      pos_ = end + 1;
      return true;
    }
    // pos_ has not moved yet, so string starts again from the quotation mark.
    if (!string(decoded)) return false;
    key = decoded;
    return true;
  }

  bool escape(std::string& out) {
    if (pos_ >= text_.size()) return false;
    switch (text_[pos_++]) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    std::optional<std::uint32_t> unit = hex4();
    // A low surrogate cannot come first; it is valid only after a high one, below.
    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return false;
    if (*unit < 0xD800 || *unit > 0xDBFF) {
      text::append_utf8(out, static_cast<char32_t>(*unit));
      return true;
    }
    if (text_.substr(pos_, 2) != "\\u") return false;
    pos_ += 2;
    std::optional<std::uint32_t> low = hex4();
    if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
    // Each half carries ten bits: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    text::append_utf8(out,
                      static_cast<char32_t>(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00)));
    return true;
  }

  std::optional<std::uint32_t> hex4() {
    // One length test covers the four reads below.
    if (text_.size() - pos_ < 4) return std::nullopt;
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = hex_value(text_[pos_++]);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return unit;
  }

  bool optional_string(std::optional<std::string>& out) {
    if (peek_is('n')) {
      // null clears the value and still counts as success, unlike a missing or malformed string.
      out.reset();
      return word("null");
    }
    std::string text;
    if (!string(text)) return false;
    out = std::move(text);
    return true;
  }

  bool boolean(bool& out) {
    out = peek_is('t');
    // out is set from the first letter alone, so it means something only when the whole word
    // matches.
    return word(out ? "true" : "false");
  }

  // What an unknown key may hold here: a string, a literal or an integer of
  // at most 18 digits (which the strict reader also reads as an integer).
  bool skip_plain_value() {
    skip_space();
    if (pos_ >= text_.size()) return false;
    char c = text_[pos_];
    if (c == '"') return string(scratch_);
    if (c == 'n') return word("null");
    if (c == 't') return word("true");
    if (c == 'f') return word("false");
    std::size_t start = pos_;
    if (c == '-') ++pos_;
    std::size_t digits = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    std::size_t count = pos_ - digits;
    // A "{" or "[" arrives here with no digits, so a nested value under an unknown key fails the
    // page. "007" is refused for its leading zero, while "0" and "-0" pass.
    if (count == 0 || count > 18 || (count > 1 && text_[digits] == '0')) return false;
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
      return false;
    }
    return pos_ > start;
  }

  bool memo_list(std::vector<WireMemo>& out) {
    if (!take('[')) return false;
    if (take(']')) return true;
    while (true) {
      out.emplace_back();
      // The row is filled in place. A failure leaves it half read in the list, but page then
      // discards everything.
      if (!memo(out.back())) return false;
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  bool memo(WireMemo& memo) {
    // The pointers lead into an element of the vector in memo_list. They hold because that vector
    // does not grow until this row is finished.
    const MemoSlots slots = slots_of(memo);
    std::uint32_t seen = 0;
    std::size_t expected = 0;  // services usually send the keys in wire order
    if (!take('{')) return false;
    bool ok = members([&](std::string_view key) {
      // Keys in wire order match at the first comparison. After a gap the search catches up: with
      // key 1 left out, key 2 is searched for, and key 3 matches directly again.
      std::size_t index = expected < kMemoKeys.size() && kMemoKeys[expected].name == key
                              ? expected
                              : key_index(key);
      if (index == kMemoKeys.size()) return skip_plain_value();
      expected = index + 1;
      // Each key has one bit, so a repeated key fails the row. The 32-bit mask limits the table to
      // 32 keys.
      if (seen & (1u << index)) return false;
      seen |= 1u << index;
      switch (kMemoKeys[index].kind) {
        case Member::Text:
          return peek_is('"') && string(*slots.texts[index]);
        case Member::OptionalText:
          return optional_string(*slots.optional_texts[index]);
        case Member::Tags:
          return tags(*slots.tags);
      }
      return false;
    });
    if (!ok) return false;
    for (std::size_t index = 0; index < kMemoKeys.size(); ++index) {
      // Only Text fields are required. An optional field that is absent keeps the state
      // emplace_back gave it.
      if (kMemoKeys[index].kind == Member::Text && !(seen & (1u << index))) return false;
    }
    return true;
  }

  bool tags(std::optional<std::vector<std::string>>& out) {
    if (peek_is('n')) {
      out.reset();
      return word("null");
    }
    if (!take('[')) return false;
    // An empty array yields a list with no entries, which stays distinct from null, where the
    // optional itself is empty.
    out.emplace();
    if (take(']')) return true;
    while (true) {
      out->emplace_back();
      if (!peek_is('"') || !string(out->back())) return false;
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  // The text is viewed and not copied, so the caller's buffer must outlive the scan.
  std::string_view text_;
  std::size_t pos_ = 0;
  // Receives strings under unknown keys, which must be well formed although their content is
  // ignored.
  std::string scratch_;
};

}  // namespace

std::optional<ScannedPullPage> scan_pull_page(std::string_view text) {
  // A Scanner serves for one page, because pos_ is not reset.
  return Scanner(text).page();
}

}  // namespace quarn::sync
