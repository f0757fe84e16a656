#include "json_text.hpp"

#include "quarn/base/ascii.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::lookup {
namespace {

// Deepest nesting of arrays and objects, counted outside strings.
bool nesting_within_limit(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > json::kMaxDepth) return false;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return true;
}

using ascii::hex_value;
using ascii::is_digit;

// The four hex digits of a \u escape at `at`, or -1.
int unit_at(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  int unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Printable ASCII other than the quote and the backslash: string bytes that
// need no further look.
constexpr std::array<bool, 256> kPlainStringByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// A cursor over the text of a one-level object; every step that meets
// something it does not accept leaves the cursor failed.
struct FlatScanner {
  std::string_view text;
  std::size_t at = 0;
  bool high_bytes = false;    // bytes of 0x80 and above, checked as UTF-8 at the end
  bool escaped_seen = false;  // the last string held an escape sequence

  void skip_white_space() {
    while (at < text.size() && json::is_white_space(text[at])) ++at;
  }
  bool take(char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  }

  // After the opening quote: the bytes up to the closing quote.
  std::optional<std::string_view> string() {
    std::size_t start = at;
    while (at < text.size()) {
      auto c = static_cast<unsigned char>(text[at]);
      if (kPlainStringByte[c]) {
        ++at;
        continue;
      }
      if (c == '"') return text.substr(start, at++ - start);
      if (c < 0x20) return std::nullopt;
      if (c >= 0x80) high_bytes = true;
      if (c == '\\' && !escape()) return std::nullopt;
      if (c != '\\') ++at;
    }
    return std::nullopt;
  }

  // At a backslash: one escape sequence other than a surrogate half.
  bool escape() {
    escaped_seen = true;
    if (++at >= text.size()) return false;
    switch (text[at]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        ++at;
        return true;
      case 'u': {
        int unit = unit_at(text, at + 1);
        if (unit < 0 || (unit >= 0xD800 && unit <= 0xDFFF)) return false;
        at += 5;
        return true;
      }
      default:
        return false;
    }
  }

  // A number without an exponent, so it is always finite as a double.
  std::optional<std::string_view> number() {
    std::size_t start = at;
    take('-');
    if (at >= text.size() || !is_digit(text[at])) return std::nullopt;
    if (!take('0')) {
      while (at < text.size() && is_digit(text[at])) ++at;
    }
    if (take('.')) {
      if (at >= text.size() || !is_digit(text[at])) return std::nullopt;
      while (at < text.size() && is_digit(text[at])) ++at;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) return std::nullopt;
    if (at - start > 100) return std::nullopt;
    return text.substr(start, at - start);
  }

  std::optional<std::string_view> literal() {
    for (std::string_view word : {"true", "false", "null"}) {
      if (text.substr(at).starts_with(word)) {
        at += word.size();
        return word;
      }
    }
    return std::nullopt;
  }

  std::optional<FlatJsonObject::Member> member() {
    FlatJsonObject::Member member;
    if (!take('"')) return std::nullopt;
    escaped_seen = false;
    std::optional<std::string_view> key = string();
    if (!key || escaped_seen) return std::nullopt;
    member.key = *key;
    skip_white_space();
    if (!take(':')) return std::nullopt;
    skip_white_space();
    std::optional<std::string_view> value;
    if (take('"')) {
      escaped_seen = false;
      value = string();
      member.kind = FlatJsonObject::Kind::String;
      member.escaped = escaped_seen;
    } else if (at < text.size() && (text[at] == '-' || is_digit(text[at]))) {
      value = number();
      member.kind = FlatJsonObject::Kind::Number;
    } else {
      value = literal();
    }
    if (!value) return std::nullopt;
    member.text = *value;
    return member;
  }
};

}  // namespace

// nlohmann reads the same grammar as the strict reader (one value, JSON white
// space around it, the last of repeated keys kept) without building the
// reader's positioned values first, which matters at one parse per event;
// only the depth limit needs the scan above.
std::optional<nlohmann::json> parse_json_value(std::string_view text) {
  if (!nesting_within_limit(text)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<nlohmann::json> parse_json_object(std::string_view text) {
  std::optional<nlohmann::json> value = parse_json_value(text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty() && ascii::is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii::is_space(text.back())) text.remove_suffix(1);
  if (text.empty()) return text;
  bool ascii_edges = static_cast<unsigned char>(text.front()) < 0x80 &&
                     static_cast<unsigned char>(text.back()) < 0x80;
  return ascii_edges ? text : text::trim(text);
}

}  // namespace quarn::lookup

namespace quarn::lookup {

std::optional<std::string_view> sse_data_text(std::string_view line) {
  constexpr std::string_view kPrefix = "data:";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  std::string_view data = trim_white_space(line.substr(kPrefix.size()));
  if (data.empty() || data == "[DONE]") return std::nullopt;
  return data;
}

bool FlatJsonObject::scan(std::string_view text) {
  FlatScanner scanner{text};
  count_ = 0;
  scanner.skip_white_space();
  if (!scanner.take('{')) return false;
  scanner.skip_white_space();
  if (!scanner.take('}')) {
    while (true) {
      std::optional<Member> member = scanner.member();
      if (!member || count_ == kMaxMembers) return false;
      members_[count_++] = *member;
      scanner.skip_white_space();
      if (scanner.take('}')) break;
      if (!scanner.take(',')) return false;
      scanner.skip_white_space();
    }
  }
  scanner.skip_white_space();
  if (scanner.at != text.size()) return false;
  // Bytes of 0x80 and above can only sit inside strings here.
  if (scanner.high_bytes && !text::is_valid_utf8(text)) return false;
  return true;
}

const FlatJsonObject::Member* FlatJsonObject::find(std::string_view key) const {
  for (std::size_t index = count_; index > 0; --index) {
    if (members_[index - 1].key == key) return &members_[index - 1];
  }
  return nullptr;
}

std::optional<std::string> FlatJsonObject::string_member(std::string_view key) const {
  const Member* member = find(key);
  if (member == nullptr || member->kind != Kind::String) return std::nullopt;
  return decode(*member);
}

std::string FlatJsonObject::decode(const Member& member) {
  std::string_view text = member.text;
  if (!member.escaped) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::size_t backslash = text.find('\\', at);
    out.append(text.substr(at, backslash - at));
    if (backslash == std::string_view::npos) break;
    at = backslash;
    char escape = text[++at];
    switch (escape) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u':
        text::append_utf8(out, static_cast<char32_t>(unit_at(text, at + 1)));
        at += 4;
        break;
      default:  // '"', '\\' and '/' stand for themselves
        out.push_back(escape);
        break;
    }
  }
  return out;
}

std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key) {
  auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

bool EventObject::read(std::string_view text) {
  parsed_.reset();
  if (flat_.scan(text)) return true;
  parsed_ = parse_json_object(text);
  return parsed_.has_value();
}

std::optional<std::string> EventObject::string_member(std::string_view key) const {
  return parsed_ ? lookup::string_member(*parsed_, key) : flat_.string_member(key);
}

}  // namespace quarn::lookup
