/*
 * Parses addresses into Url fields along the lines of the URL standard, writes them back as text,
 * and handles form-encoded queries. parse_reference cleans the input, splits off the scheme and
 * chooses between parse_relative, parse_file and a direct run of Parser. Parser eats the remaining
 * text from the front, so authority, path, query and fragment have to be read in that order.
 * Components are stored already normalized and encoded, which lets href join them without further
 * escaping. HttpUrl and launchable_https put narrower acceptance rules on top of the general
 * parser.
 */
#include "quarn/base/url.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <unicode/uidna.h>

#include "quarn/base/ascii.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::url {
namespace {

// ---- characters and percent-encoding ---------------------------------------

using ascii::hex_value;
using ascii::is_alpha;
using ascii::is_digit;
using ascii::is_hex_digit;

// The percent-encode sets of the standard, each a superset of the one before.
bool in_c0_control_set(unsigned char c) {
  // Bytes above 0x7E include every byte of a multi-byte UTF-8 sequence, so "é" is written as
  // %C3%A9.
  return c < 0x20 || c > 0x7E;
}
bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
  // The backtick stays as it is in a query, although a fragment encodes it; in_path_set names it
  // again for that reason.
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) {
  return in_query_set(c) || c == '\'';
}
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}' || c == '^';
}
// "%" is in none of these sets, so an escape already present in the input, such as "%2F", is kept
// and not encoded a second time.
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
         c == '\\' || c == ']' || c == '|';
}

template <typename InSet>
std::string percent_encode(std::string_view text, InSet in_set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_set(byte)) {
      fmt::format_to(std::back_inserter(out), "%{:02X}", byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Characters no host may hold; a domain also refuses C0 controls, "%" and DEL.
bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
bool is_forbidden_domain_char(unsigned char c) {
  // The domain is percent-decoded before this check, so a "%" still present comes from a doubled
  // escape: "%2541" decodes to "%41" and is refused.
  return is_forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// ---- schemes -----------------------------------------------------------------

struct SchemeFacts {
  std::string_view name;
  // Empty for a special scheme that has no port of its own.
  std::optional<std::uint16_t> default_port;
};

constexpr std::array<SchemeFacts, 6> kSpecialSchemes = {
    {{"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

// The comparison is exact, so the scheme has to be lower case already, as split_scheme delivers
// it. A null result means the scheme is not special.
const SchemeFacts* special_scheme(std::string_view scheme) {
  for (const auto& facts : kSpecialSchemes) {
    if (facts.name == scheme) return &facts;
  }
  return nullptr;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SchemeFacts* facts = special_scheme(scheme);
  return facts ? facts->default_port : std::nullopt;
}

// ---- IPv4 --------------------------------------------------------------------

std::vector<std::string_view> split(std::string_view text, char separator) {
  // There is at least one part even for empty text, which is why callers may use back() unchecked.
  // Empty parts are kept: "a.b." gives "a", "b" and "".
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// This asks only whether the label looks like a number, not whether it is a valid one. "09" passes
// here and then fails in ipv4_number as bad octal, so the host is an error and does not fall back
// to a domain. A bare "0x" passes too, and counts as zero.
bool is_number_label(std::string_view label) {
  if (label.empty()) return false;
  if (std::all_of(label.begin(), label.end(), is_digit)) return true;
  return label.size() >= 2 && label[0] == '0' && (label[1] | 0x20) == 'x' &&
         std::all_of(label.begin() + 2, label.end(), is_hex_digit);
}

// A domain whose last label is a number is read as an IPv4 address.
bool ends_in_number(std::string_view domain) {
  std::vector<std::string_view> labels = split(domain, '.');
  // One trailing dot is ignored, so "1.2.3.4." still ends in a number.
  if (labels.back().empty()) {
    if (labels.size() == 1) return false;
    labels.pop_back();
  }
  return is_number_label(labels.back());
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or leading-zero octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  // "127", "0x7f" and "0177" all give 127. A lone "0" stays decimal, because the octal branch
  // needs a second character.
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] | 0x20) == 'x') {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const bool valid = radix == 16 ? is_hex_digit(c) : (is_digit(c) && c - '0' < radix);
    if (!valid) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(hex_value(c));
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // too large either way; avoid overflow
  }
  return value;
}

// Accepts one to four parts, the last of which fills all the bytes the others leave: "127.1"
// becomes 127.0.0.1. The result is always the four-part decimal form, whatever the spelling.
std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With four parts the last must stay below 2^8 = 256, with two below 2^24, and a single number
  // may use all 32 bits.
  const std::uint64_t last_limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= last_limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                     (address >> 8) & 0xFF, address & 0xFF);
}

// ---- IPv6 --------------------------------------------------------------------

using Ipv6Pieces = std::array<std::uint16_t, 8>;

// Expects the text between the brackets. Pieces are stored from the left as they are read; those
// after a "::" are moved to the right end once their number is known.
std::optional<Ipv6Pieces> parse_ipv6(std::string_view in) {
  Ipv6Pieces pieces{};
  int piece_index = 0;
  // Index of the first piece after "::", or -1 while none has been seen; a second "::" is refused
  // because the lengths of the two gaps would be ambiguous.
  int compress = -1;
  std::size_t p = 0;
  // Reading past the end gives NUL, which matches no accepted character, so the lookahead below
  // needs no bounds checks.
  const auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (p < in.size()) {
    if (piece_index == 8) return std::nullopt;
    if (in[p] == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      // The "::" uses up one piece itself, so it stands for at least one zero. With seven pieces
      // before it the index reaches 8, and any further piece is refused.
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && p < in.size() && is_hex_digit(in[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces: ::ffff:127.0.0.1.
      if (length == 0 || piece_index > 6) return std::nullopt;
      // The digits were just read as hexadecimal; going back lets the first IPv4 number be read
      // again as decimal.
      p -= length;
      int numbers_seen = 0;
      while (p < in.size()) {
        if (numbers_seen > 0) {
          if (in[p] != '.' || numbers_seen >= 4) return std::nullopt;
          ++p;
        }
        if (!is_digit(at(p))) return std::nullopt;
        int ipv4_piece = -1;
        while (is_digit(at(p))) {
          const int digit = in[p] - '0';
          if (ipv4_piece == 0) return std::nullopt;  // no leading zeros
          ipv4_piece = ipv4_piece == -1 ? digit : ipv4_piece * 10 + digit;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: 127 and 0 give 127 * 256 + 0 = 0x7f00. The index
        // therefore moves on after the second and fourth number only.
        pieces[piece_index] = static_cast<std::uint16_t>(pieces[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end, as in "1:", has no piece after it. "1::" passes, since its
      // second colon is still unread here.
      if (p == in.size()) return std::nullopt;
    } else if (p < in.size()) {
      return std::nullopt;
    }
    pieces[piece_index++] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    // For "1::2" compress is 2 and piece_index is 3, so one swap moves the 2 from slot 2 to slot
    // 7. The zeros swapped in from the right form the gap.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(pieces[piece_index], pieces[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // Without "::" all eight pieces must be written out.
    return std::nullopt;
  }
  return pieces;
}

// Lower-case hexadecimal pieces with the first longest run of two or more zero
// pieces written as "::".
std::string serialize_ipv6(const Ipv6Pieces& pieces) {
  int compress = -1;
  // Starting at one means a run needs two zeros to win, and the strict comparison below keeps the
  // first of equally long runs.
  int best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // A piece before the gap has already written its own colon, so one more completes the "::";
      // at the very start both are needed.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    out += fmt::format("{:x}", pieces[i]);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- hosts -------------------------------------------------------------------

// UTS #46 processing as the URL standard asks for it: non-transitional,
// bidi and joiner rules checked, hyphen placement and DNS lengths not checked.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  const bool has_ace_label = text::ascii_lowercase(domain).find("xn--") != std::string::npos;
  // Plain ASCII only needs lower-casing. An "xn--" label is sent through ICU even though it is
  // ASCII, because its Punycode content has to be validated.
  if (ascii::is_ascii(domain) && !has_ace_label) return text::ascii_lowercase(domain);

  // Opened on first use, once even with several threads, and kept for the life of the process. If
  // opening fails, each domain that needs ICU is refused.
  static UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII,
                           &status);
  }();
  if (idna == nullptr) return std::nullopt;
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string out(domain.size() * 4 + 64, '\0');
  while (true) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU reports the length it needs, so the next round has enough room.
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
}

struct Host {
  // The normalized form that goes into Url::host; an IPv6 address includes its brackets.
  std::string text;
  HostKind kind;
};

// A leading bracket means IPv6 for any scheme. Otherwise only special schemes get decoding, domain
// rules and IPv4 detection; the host of any other scheme stays opaque, so its letter case and its
// escapes are kept.
Result<Host, UrlError> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail(UrlError(UrlError::Kind::InvalidIpv6));
    auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
    if (!pieces) return fail(UrlError(UrlError::Kind::InvalidIpv6));
    return Host{serialize_ipv6(*pieces), HostKind::Ipv6};
  }
  if (!special) {
    for (char c : input) {
      if (is_forbidden_host_char(static_cast<unsigned char>(c))) {
        return fail(UrlError(UrlError::Kind::InvalidHost));
      }
    }
    if (input.empty()) return Host{"", HostKind::Empty};
    return Host{percent_encode(input, in_c0_control_set), HostKind::Opaque};
  }
  // Decoding comes before the character checks, so an escaped delimiter is caught as well: "a%2Fb"
  // turns into "a/b" and is refused.
  const std::string decoded = text::decode_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(decoded);
  if (!ascii || ascii->empty()) return fail(UrlError(UrlError::Kind::InvalidHost));
  for (char c : *ascii) {
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) {
      return fail(UrlError(UrlError::Kind::InvalidHost));
    }
  }
  if (ends_in_number(*ascii)) {
    auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return fail(UrlError(UrlError::Kind::InvalidIpv4));
    return Host{*ipv4, HostKind::Ipv4};
  }
  return Host{*ascii, HostKind::Domain};
}

// ---- the parser --------------------------------------------------------------

// Invalid UTF-8 becomes U+FFFD, leading and trailing C0 controls and spaces go,
// and tabs and line breaks anywhere are removed.
std::string preprocess(std::string_view raw) {
  std::string text = text::decode_lossy(raw);
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  const auto first = std::find_if_not(text.begin(), text.end(), is_c0_or_space);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), is_c0_or_space).base();
  std::string out;
  // For text made only of spaces, first is the end and last the beginning; "<" ends the loop at
  // once, where "!=" would run past the end.
  for (auto it = first; it < last; ++it) {
    if (*it != '\t' && *it != '\n' && *it != '\r') out.push_back(*it);
  }
  return out;
}

// The lower-cased scheme when the input starts with one, and the rest after ":".
std::optional<std::pair<std::string, std::string_view>> split_scheme(std::string_view input) {
  // The returned rest is a view into the input, which has to outlive it. Anything of the right
  // shape counts as a scheme, so "localhost:80" yields "localhost" with the rest "80".
  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  for (std::size_t i = 1; i < input.size(); ++i) {
    const char c = input[i];
    if (c == ':') return std::pair{text::ascii_lowercase(input.substr(0, i)), input.substr(i + 1)};
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

// The escaped spellings count as dots too, otherwise "%2e%2e" would pass through path resolution
// as an ordinary segment.
bool is_single_dot(std::string_view segment) {
  return segment == "." || text::ascii_equal_ignore_case(segment, "%2e");
}
bool is_double_dot(std::string_view segment) {
  return segment == ".." || text::ascii_equal_ignore_case(segment, ".%2e") ||
         text::ascii_equal_ignore_case(segment, "%2e.") ||
         text::ascii_equal_ignore_case(segment, "%2e%2e");
}

// Reads the text after the scheme and fills the Url it refers to. That Url must have its scheme
// set first, since is_special decides about backslashes, empty hosts and encode sets. The Url and
// the text must both outlive the parser.
class Parser {
 public:
  // `written_host`, when given, receives the host as the text spells it.
  Parser(Url& url, std::string_view rest, std::string* written_host = nullptr)
      : url_(url), rest_(rest), written_host_(written_host) {}

  bool is_slash(char c) const { return c == '/' || (url_.is_special() && c == '\\'); }
  bool starts_with_slash() const { return !rest_.empty() && is_slash(rest_[0]); }
  bool starts_with_two_slashes() const {
    return rest_.size() >= 2 && is_slash(rest_[0]) && is_slash(rest_[1]);
  }
  void skip_slashes() {
    while (starts_with_slash()) rest_.remove_prefix(1);
  }
  void skip(std::size_t count) { rest_.remove_prefix(count); }
  std::string_view rest() const { return rest_; }

  // userinfo "@" host [":" port], up to the path, query or fragment.
  Result<void, UrlError> authority() {
    // The authority ends at the first slash, "?" or "#"; for special schemes a backslash ends it
    // too. An "@" after that point belongs to the path or query and does not mark credentials.
    std::size_t end = 0;
    while (end < rest_.size() && !is_slash(rest_[end]) && rest_[end] != '?' && rest_[end] != '#') {
      ++end;
    }
    std::string_view authority = rest_.substr(0, end);
    rest_.remove_prefix(end);

    // The last "@" separates the host, so "a@b@c" has the user name "a%40b" and the host "c".
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      // Only the first colon divides name and password; "u:p:q" gives the password "p%3Aq".
      // Without a colon, substr up to npos takes the whole text as the name.
      const std::size_t colon = userinfo.find(':');
      url_.username = percent_encode(userinfo.substr(0, colon), in_userinfo_set);
      if (colon != std::string_view::npos) {
        url_.password = percent_encode(userinfo.substr(colon + 1), in_userinfo_set);
      }
      authority.remove_prefix(at + 1);
      if (authority.empty()) return fail(UrlError(UrlError::Kind::EmptyHost));
    }

    // Colons inside brackets belong to an IPv6 address. In "[::1]:80" the port colon is the one at
    // index 5.
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t i = 0; i < authority.size() && colon == std::string_view::npos; ++i) {
      if (authority[i] == '[') in_brackets = true;
      if (authority[i] == ']') in_brackets = false;
      if (authority[i] == ':' && !in_brackets) colon = i;
    }
    const std::string_view host_text = authority.substr(0, colon);
    // Only a non-special address with neither credentials nor a port may leave the host empty.
    if (host_text.empty() &&
        (url_.is_special() || colon != std::string_view::npos || at != std::string_view::npos)) {
      return fail(UrlError(UrlError::Kind::EmptyHost));
    }
    auto host = parse_host(host_text, url_.is_special());
    if (!host) return fail(host.error());
    if (written_host_ != nullptr) *written_host_ = std::string(host_text);
    url_.host = std::move(host->text);
    url_.host_kind = host->kind;
    if (colon != std::string_view::npos) return port(authority.substr(colon + 1));
    return {};
  }

  Result<void, UrlError> port(std::string_view digits) {
    // "host:" is accepted and leaves the port unset.
    if (digits.empty()) return {};
    std::uint32_t value = 0;
    for (char c : digits) {
      if (!is_digit(c)) return fail(UrlError(UrlError::Kind::InvalidPort));
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Checking after every digit keeps the value far from overflow however many digits follow,
      // while leading zeros stay harmless: "0080" is 80.
      if (value > 65535) return fail(UrlError(UrlError::Kind::InvalidPort));
    }
    const auto port = static_cast<std::uint16_t>(value);
    if (port != default_port(url_.scheme)) url_.port = port;
    return {};
  }

  // The path up to "?" or "#", dot segments resolved, appended to `segments`.
  void path(std::vector<std::string> segments) {
    std::size_t end = rest_.find_first_of("?#");
    if (end == std::string_view::npos) end = rest_.size();
    std::string_view text = rest_.substr(0, end);
    rest_.remove_prefix(end);
    if (text.empty()) {
      if (url_.is_special() && segments.empty()) segments.emplace_back();
    } else {
      // Only one slash is dropped; further ones produce empty segments, which are kept.
      if (is_slash(text[0])) text.remove_prefix(1);
      std::size_t start = 0;
      while (true) {
        std::size_t stop = start;
        while (stop < text.size() && !is_slash(text[stop])) ++stop;
        const std::string_view segment = text.substr(start, stop - start);
        const bool last = stop == text.size();
        if (is_double_dot(segment)) {
          // At the root there is nothing left to remove, so surplus ".." segments have no effect.
          if (!segments.empty()) segments.pop_back();
          // A dot segment at the end leaves an empty segment behind, which becomes the trailing
          // slash: "/a/b/.." resolves to "/a/".
          if (last) segments.emplace_back();
        } else if (is_single_dot(segment)) {
          if (last) segments.emplace_back();
        } else {
          segments.push_back(percent_encode(segment, in_path_set));
        }
        if (last) break;
        start = stop + 1;
      }
    }
    url_.path.clear();
    for (const std::string& segment : segments) url_.path += '/' + segment;
    url_.opaque_path = false;
  }

  void opaque_path() {
    std::size_t end = rest_.find_first_of("?#");
    if (end == std::string_view::npos) end = rest_.size();
    // The text has no leading slash, so it is not split into segments and dots are not resolved;
    // only controls and non-ASCII bytes are encoded.
    url_.path = percent_encode(rest_.substr(0, end), in_c0_control_set);
    url_.opaque_path = true;
    rest_.remove_prefix(end);
  }

  void query_and_fragment() {
    if (!rest_.empty() && rest_[0] == '?') {
      std::size_t end = rest_.find('#');
      if (end == std::string_view::npos) end = rest_.size();
      const std::string_view query = rest_.substr(1, end - 1);
      // A bare "?" stores an empty query, which is different from none: href writes the "?" again.
      url_.query = url_.is_special() ? percent_encode(query, in_special_query_set)
                                     : percent_encode(query, in_query_set);
      rest_.remove_prefix(end);
    }
    if (!rest_.empty() && rest_[0] == '#') {
      url_.fragment = percent_encode(rest_.substr(1), in_fragment_set);
      rest_ = {};
    }
  }

  // Authority (when `with_authority`), then path, query and fragment.
  Result<Url, UrlError> hierarchical(bool with_authority) {
    if (with_authority) {
      if (auto done = authority(); !done) return fail(done.error());
    }
    // Starts without inherited segments, so the path of a base address plays no part here.
    path({});
    query_and_fragment();
    return url_;
  }

 private:
  Url& url_;
  // The part not yet read; every step removes what it has consumed.
  std::string_view rest_;
  std::string* written_host_;
};

std::vector<std::string> path_segments(const Url& url) {
  std::vector<std::string> segments;
  // Any other path passed here starts with "/", which is dropped before splitting: "/a/b" gives
  // "a" and "b", and "/" gives one empty segment.
  if (url.path.empty()) return segments;
  for (std::string_view segment : split(std::string_view(url.path).substr(1), '/')) {
    segments.emplace_back(segment);
  }
  return segments;
}

void copy_authority(const Url& from, Url& to) {
  to.username = from.username;
  to.password = from.password;
  to.host = from.host;
  to.host_kind = from.host_kind;
  to.port = from.port;
}

// A reference without a scheme (or with the base's special scheme) resolved
// against `base`.
Result<Url, UrlError> parse_relative(std::string_view rest, const Url& base) {
  Url url;
  url.scheme = base.scheme;
  if (base.opaque_path) {
    // An opaque path has no segments to resolve against, so only a fragment can be replaced.
    if (rest.empty() || rest[0] != '#') return fail(UrlError(UrlError::Kind::BaseCannotResolve));
    url = base;
    url.fragment = percent_encode(rest.substr(1), in_fragment_set);
    return url;
  }
  Parser parser(url, rest);
  if (parser.starts_with_two_slashes()) {
    parser.skip(2);
    if (url.is_special()) parser.skip_slashes();
    // A reference such as "//other/x" brings its own authority and takes over nothing but the
    // scheme.
    return parser.hierarchical(true);
  }
  copy_authority(base, url);
  // An empty reference means the base itself, but without its fragment.
  if (rest.empty()) {
    url.path = base.path;
    url.query = base.query;
    return url;
  }
  // A leading slash replaces the whole path and drops the base's query, while the host, port and
  // credentials copied above stay.
  if (parser.starts_with_slash()) return parser.hierarchical(false);
  if (rest[0] == '?' || rest[0] == '#') {
    url.path = base.path;
    // A new query replaces the old one; a fragment alone leaves the base's query in place.
    if (rest[0] == '#') url.query = base.query;
    parser.query_and_fragment();
    return url;
  }
  std::vector<std::string> segments = path_segments(base);
  // The last segment is the document name and is replaced: "c" against "/a/b" gives "/a/c". For a
  // base ending in "/" this removes the empty last segment.
  if (!segments.empty()) segments.pop_back();
  parser.path(std::move(segments));
  parser.query_and_fragment();
  return url;
}

Result<Url, UrlError> parse_file(std::string_view rest) {
  Url url;
  url.scheme = "file";
  url.host = "";
  Parser parser(url, rest);
  if (parser.starts_with_two_slashes()) {
    parser.skip(2);
    std::size_t end = 0;
    const std::string_view after = parser.rest();
    while (end < after.size() && !parser.is_slash(after[end]) && after[end] != '?' &&
           after[end] != '#') {
      ++end;
    }
    if (end > 0) {
      auto host = parse_host(after.substr(0, end), true);
      if (!host) return fail(host.error());
      if (host->text != "localhost") {
        url.host = std::move(host->text);
        url.host_kind = host->kind;
      }
    }
    parser.skip(end);
  }
  // The host has been read above, so the authority step must not run again.
  return parser.hierarchical(false);
}

Result<Url, UrlError> parse_reference(std::string_view raw, const Url* base,
                                      std::string* written_host = nullptr) {
  // The views in `scheme` point into this string, so it has to stay alive until parsing is done;
  // the resulting Url holds its own strings.
  const std::string input = preprocess(raw);
  auto scheme = split_scheme(input);
  if (!scheme) {
    if (base == nullptr) return fail(UrlError(UrlError::Kind::MissingScheme));
    return parse_relative(input, *base);
  }
  auto& [scheme_name, rest] = *scheme;
  if (scheme_name == "file") return parse_file(rest);

  Url url;
  url.scheme = std::move(scheme_name);
  Parser parser(url, rest, written_host);
  if (url.is_special()) {
    // With a base of the same special scheme, "http:page" is relative and resolves like "page".
    if (base != nullptr && base->scheme == url.scheme && !parser.starts_with_slash()) {
      return parse_relative(rest, *base);
    }
    parser.skip_slashes();
    return parser.hierarchical(true);
  }
  if (parser.starts_with_two_slashes()) {
    parser.skip(2);
    return parser.hierarchical(true);
  }
  if (parser.starts_with_slash()) return parser.hierarchical(false);
  // With no slash after the scheme, as in "mailto:x", there is neither a host nor a segmented
  // path.
  parser.opaque_path();
  parser.query_and_fragment();
  return url;
}

}  // namespace

std::string UrlError::display() const {
  switch (kind_) {
    case Kind::MissingScheme:
      return "relative address without a base";
    case Kind::BaseCannotResolve:
      return "relative address against a base without a path";
    case Kind::EmptyHost:
      return "empty host";
    case Kind::InvalidHost:
      return "invalid host name";
    case Kind::InvalidIpv4:
      return "invalid IPv4 address";
    case Kind::InvalidIpv6:
      return "invalid IPv6 address";
    case Kind::InvalidPort:
      return "invalid port number";
    case Kind::NotHttp:
      return "not an http or https address";
    case Kind::Credentials:
      return "a user name or password in the address";
  }
  return "invalid address";
}

bool Url::is_special() const {
  return special_scheme(scheme) != nullptr;
}

std::optional<std::uint16_t> Url::port_or_default() const {
  return port ? port : default_port(scheme);
}

std::string Url::href() const {
  std::string out = scheme + ':';
  // A host that is present but empty still writes "//"; only an absent one leaves it out.
  if (host) {
    out += "//";
    if (has_credentials()) {
      out += username;
      if (!password.empty()) out += ':' + password;
      out += '@';
    }
    out += *host;
    if (port) out += ':' + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    out += "/.";  // keeps "//x" of a host-less path from reading as an authority
  }
  out += path;
  if (query) out += '?' + *query;
  if (fragment) out += '#' + *fragment;
  return out;
}

Result<Url, UrlError> parse_url(std::string_view input) {
  return parse_reference(input, nullptr);
}

Result<Url, UrlError> parse_url(std::string_view input, const Url& base) {
  return parse_reference(input, &base);
}

namespace {

// "localhost", an IPv4 address in 127.0.0.0/8, or [::1], however written.
bool is_loopback_host(const Url& url) {
  if (!url.host) return false;
  switch (url.host_kind) {
    case HostKind::Domain:
      return *url.host == "localhost";
    case HostKind::Ipv4:
      // The prefix is enough because an Ipv4 host is stored as four decimal numbers. A domain that
      // merely starts with "127." has another kind and does not get here.
      return url.host->starts_with("127.");
    case HostKind::Ipv6:
      return *url.host == "[::1]";
    default:
      return false;
  }
}

}  // namespace

// Success means an http or https address without credentials. Whether it names this machine is
// settled here once, because the original spelling of the host is not kept.
Result<HttpUrl, UrlError> HttpUrl::parse(std::string_view text) {
  std::string written_host;
  auto url = parse_reference(text, nullptr, &written_host);
  if (!url) return fail(url.error());
  if (url->scheme != "http" && url->scheme != "https")
    return fail(UrlError(UrlError::Kind::NotHttp));
  if (url->has_credentials()) return fail(UrlError(UrlError::Kind::Credentials));
  // Only the plain spelling counts as this machine: "127.0.0.1." or
  // "127.0.0.1%2e" name it too, but an address written that way is not one
  // this program's own settings would hold.
  const bool as_written = text::ascii_equal_ignore_case(written_host, url->host.value_or(""));
  const bool loopback = as_written && is_loopback_host(*url);
  return HttpUrl(std::move(*url), loopback);
}

// href_ is built from the member url_, because the parameter has been moved from by then; url_
// must stay declared before href_.
HttpUrl::HttpUrl(Url url, bool loopback)
    : url_(std::move(url)), href_(url_.href()), loopback_(loopback) {}

bool HttpUrl::may_carry_secret() const {
  // Plain http qualifies only when it stays on this machine; https qualifies for any host.
  return url_.scheme == "https" || (url_.scheme == "http" && loopback_);
}

bool contains_space_or_control(std::string_view raw) {
  bool found = false;
  text::for_each_scalar(raw, [&](char32_t c, std::size_t, std::size_t) {
    // Covers the C0 controls, DEL, the C1 controls up to U+009F and Unicode white space, not just
    // the ASCII space.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || text::is_white_space(c)) found = true;
  });
  return found;
}

std::optional<Url> launchable_https(std::string_view text) {
  // These checks need the raw text: parsing would quietly drop tabs and outer spaces and replace
  // invalid UTF-8, and the address would no longer be the one given.
  if (!text::is_valid_utf8(text) || contains_space_or_control(text)) return std::nullopt;
  auto url = parse_url(text);
  if (!url || url->scheme != "https" || !url->host || url->host->empty()) return std::nullopt;
  return *url;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or malformed escape is copied as it stands, so "100%" and "%zz" come out
    // unchanged. The result is raw bytes and need not be valid UTF-8.
    if (text[i] == '%' && i + 2 < text.size() && is_hex_digit(text[i + 1]) &&
        is_hex_digit(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

QueryPairs decode_form(std::string_view query) {
  QueryPairs pairs;
  for (std::string_view sequence : split(query, '&')) {
    // Empty pieces, as in "a=1&&b=2" or an empty query, produce no pair.
    if (sequence.empty()) continue;
    // Only the first "=" separates: "a=b=c" has the value "b=c", and "a" alone has an empty value.
    const std::size_t equals = sequence.find('=');
    std::string name(sequence.substr(0, equals));
    std::string value(equals == std::string_view::npos ? std::string_view()
                                                       : sequence.substr(equals + 1));
    // Plus signs are replaced before percent-decoding, so an escaped "%2B" still ends up as a real
    // plus.
    std::replace(name.begin(), name.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    pairs.emplace_back(text::decode_lossy(percent_decode(name)),
                       text::decode_lossy(percent_decode(value)));
  }
  return pairs;
}

std::string encode_form_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Everything outside this short list is escaped byte by byte, including "~" and "+": "a b&c"
    // becomes "a+b%26c", which decode_form can read back.
    if (is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      fmt::format_to(std::back_inserter(out), "%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string encode_form(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Every pair writes at least its "=", so the output is empty only before the first one, even
    // when names and values are empty.
    if (!out.empty()) out.push_back('&');
    out += encode_form_component(name);
    out.push_back('=');
    out += encode_form_component(value);
  }
  return out;
}

}  // namespace quarn::url
