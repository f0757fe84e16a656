#include "quarn/store/export.hpp"

#include "quarn/base/atomic_file.hpp"
#include "quarn/base/enum_words.hpp"
#include "quarn/base/timestamp.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/text.hpp"

namespace quarn::store {
namespace {

constexpr std::string_view kCsvHeader =
    "headword,lemma,ipa,pos,meaning,context,context_translation,example,source_language,"
    "target_language,tags,note,source_app,url,created_at\r\n";
constexpr std::string_view kMarkdownHeader =
    "| Word | Meaning | Context | Source | Added |\n| --- | --- | --- | --- | --- |\n";
constexpr std::string_view kAnkiHeader =
    "#separator:tab\n#html:true\n#columns:Word\tMeaning\tContext\tIPA\tTags\n";

// The names of the formats, by ordinal.
constexpr std::array<std::string_view, 3> kFormatNames = {"csv", "markdown", "anki"};

// Text written once a file buffer holds this much.
constexpr std::size_t kFlushBytes = 64 * 1024;

std::string_view or_empty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

// The entry's source: the application's display name, else its file name.
std::string_view source_of(const MemoItem& entry) {
  return entry.source_app_name ? std::string_view(*entry.source_app_name)
                               : or_empty(entry.source_app);
}

// "&", "<" and ">" as HTML entities, so field text is shown and never read as markup.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string tabs_to_blanks(std::string_view text) {
  return replace_either_char(text, '\t', '\t', " ");
}

// The HTML steps of an Anki field after its tabs are gone.
std::string anki_html(std::string_view text) {
  const std::string escaped = escape_html(text);
  return replace_either_char(replace_crlf(escaped, "<br>"), '\r', '\n', "<br>");
}

// The full lower-case mapping of one scalar value (one to three scalars).
void append_lowered(char32_t scalar, std::u32string& out) {
  if (scalar < 0x80) {
    out.push_back(scalar >= U'A' && scalar <= U'Z' ? scalar + (U'a' - U'A') : scalar);
    return;
  }
  const std::string lowered = core::lowercase(text::utf8_of(scalar));
  text::for_each_scalar(lowered, [&](char32_t c, std::size_t, std::size_t) { out.push_back(c); });
}

struct ByteRange {
  std::size_t begin;
  std::size_t end;
};

// The bytes of the first place where the lowered characters of `haystack`,
// taken from a character boundary, spell exactly the lowered `headword`.
std::optional<ByteRange> find_headword(std::string_view haystack, std::string_view headword) {
  std::u32string needle;
  text::for_each_scalar(headword,
                        [&](char32_t c, std::size_t, std::size_t) { append_lowered(c, needle); });
  if (needle.empty()) return std::nullopt;

  // Each character's lowered form, once: `lowered` holds them end to end and
  // character k's form ends at `ends[k]`.
  std::u32string lowered;
  std::vector<std::size_t> ends;
  std::vector<std::size_t> offsets;
  text::for_each_scalar(haystack, [&](char32_t c, std::size_t offset, std::size_t) {
    offsets.push_back(offset);
    append_lowered(c, lowered);
    ends.push_back(lowered.size());
  });
  offsets.push_back(haystack.size());

  // Which positions of `lowered` begin a character: ends[k - 1] for character k.
  std::vector<bool> begins(lowered.size() + 1, false);
  begins[0] = true;
  for (std::size_t end : ends) begins[end] = true;

  // The first match (Knuth-Morris-Pratt, linear in both texts) that begins
  // and ends on character edges.
  std::vector<std::size_t> fallback(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = fallback[k - 1];
    if (needle[i] == needle[k]) ++k;
    fallback[i] = k;
  }
  for (std::size_t i = 0, k = 0; i < lowered.size(); ++i) {
    while (k > 0 && lowered[i] != needle[k]) k = fallback[k - 1];
    if (lowered[i] == needle[k]) ++k;
    if (k < needle.size()) continue;
    const std::size_t from = i + 1 - needle.size();
    if (begins[from] && begins[i + 1]) {
      const auto first = std::lower_bound(ends.begin(), ends.end(), from + 1) - ends.begin();
      const auto last = std::lower_bound(ends.begin(), ends.end(), i + 1) - ends.begin();
      return ByteRange{offsets[static_cast<std::size_t>(first)],
                       offsets[static_cast<std::size_t>(last) + 1]};
    }
    k = fallback[k - 1];
  }
  return std::nullopt;
}

std::string joined_tags(const MemoItem& entry, std::string_view separator) {
  std::string out;
  if (!entry.tags) return out;
  for (std::size_t index = 0; index < entry.tags->size(); ++index) {
    if (index > 0) out.append(separator);
    out.append((*entry.tags)[index]);
  }
  return out;
}

std::string anki_tags(const MemoItem& entry) {
  std::string out;
  if (!entry.tags) return out;
  for (const std::string& tag : *entry.tags) {
    const std::string cleaned = anki_tag(tag);
    if (cleaned.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out.append(cleaned);
  }
  return out;
}

void append_csv_line(const MemoItem& entry, std::string& out) {
  const std::string values[] = {
      entry.headword,
      std::string(or_empty(entry.lemma)),
      std::string(or_empty(entry.ipa)),
      std::string(or_empty(entry.pos)),
      entry.meaning,
      std::string(or_empty(entry.context_sentence)),
      std::string(or_empty(entry.context_translation)),
      std::string(or_empty(entry.example)),
      entry.source_language,
      entry.target_language,
      joined_tags(entry, ", "),
      std::string(or_empty(entry.note)),
      std::string(source_of(entry)),
      std::string(or_empty(entry.source_url)),
      format_utc_timestamp(entry.created_at),
  };
  bool first = true;
  for (const std::string& value : values) {
    if (!first) out.push_back(',');
    out.append(csv_field(value));
    first = false;
  }
  out.append("\r\n");
}

void append_markdown_line(const MemoItem& entry, std::string& out) {
  // The date is everything before the time, however many digits the year has.
  const std::string stamp = format_utc_timestamp(entry.created_at);
  const std::string date = stamp.substr(0, stamp.find('T'));
  const std::string_view cells[] = {entry.headword, entry.meaning, or_empty(entry.context_sentence),
                                    source_of(entry), date};
  out.append("| ");
  bool first = true;
  for (std::string_view cell : cells) {
    if (!first) out.append(" | ");
    out.append(markdown_cell(cell));
    first = false;
  }
  out.append(" |\n");
}

void append_anki_line(const MemoItem& entry, std::string& out) {
  out.append(anki_record_field(anki_field_text(entry.headword))).push_back('\t');
  out.append(anki_record_field(anki_field_text(entry.meaning))).push_back('\t');
  out.append(anki_record_field(anki_context_text(or_empty(entry.context_sentence), entry.headword)))
      .push_back('\t');
  out.append(anki_record_field(anki_field_text(or_empty(entry.ipa)))).push_back('\t');
  out.append(anki_record_field(anki_tags(entry))).push_back('\n');
}

std::string render(const std::vector<MemoItem>& entries, ExportFormat format) {
  std::string out = export_header(format);
  for (const MemoItem& entry : entries) append_export_line(format, entry, out);
  return out;
}

}  // namespace

std::string_view export_format_name(ExportFormat format) {
  return ordinal_word(format, kFormatNames);
}

std::optional<ExportFormat> export_format_from_name(std::string_view name) {
  return ordinal_of_word<ExportFormat>(name, kFormatNames);
}

// ------------------------------------------------------- field encoding

std::string replace_either_char(std::string_view text, char first, char second,
                                std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == first || c == second) {
      out.append(replacement);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string replace_crlf(std::string_view text, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n') {
      out.append(replacement);
      ++index;
    } else {
      out.push_back(text[index]);
    }
  }
  return out;
}

std::string replace_char(std::string_view text, char target, std::string_view replacement) {
  return replace_either_char(text, target, target, replacement);
}

std::string csv_field(std::string_view text) {
  std::string value;
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    value.push_back('\'');  // read as text, never as a formula
  }
  value.append(text);
  if (value.find_first_of("\",\r\n") == std::string::npos) return value;
  std::string out = "\"";
  out.append(replace_char(value, '"', "\"\"")).push_back('"');
  return out;
}

std::string markdown_cell(std::string_view text) {
  const std::string escaped = replace_char(replace_char(text, '\\', "\\\\"), '|', "\\|");
  const std::string flat = replace_either_char(replace_crlf(escaped, " "), '\r', '\n', " ");
  return std::string(text::trim(flat));
}

std::string anki_field_text(std::string_view text) {
  return anki_html(tabs_to_blanks(text));
}

std::string anki_context_text(std::string_view context, std::string_view headword) {
  // The headword is found before any markup or entity is added, so it never
  // matches inside "&lt;" or "<br>" and the bold tags enclose whole characters.
  const std::string haystack = tabs_to_blanks(context);
  const std::optional<ByteRange> match = find_headword(haystack, headword);
  if (!match) return anki_html(haystack);
  const std::string_view text = haystack;
  std::string out = anki_html(text.substr(0, match->begin));
  out.append("<b>").append(anki_html(text.substr(match->begin, match->end - match->begin)));
  out.append("</b>").append(anki_html(text.substr(match->end)));
  return out;
}

std::string anki_record_field(std::string_view field) {
  // The importer reads a field that begins with a quote up to the closing
  // quote, across tabs and lines; quoted whole, it reads back as written.
  // A line that begins with "#" is a header line or a comment to it, so a
  // card whose first field began so would be lost (or would change how the
  // file is read); quoted, it begins with the quote instead.
  if (!field.starts_with('"') && !field.starts_with('#') &&
      field.find_first_of("\t\r\n") == std::string_view::npos) {
    return std::string(field);
  }
  std::string out = "\"";
  out.append(replace_char(field, '"', "\"\"")).push_back('"');
  return out;
}

std::string anki_tag(std::string_view tag) {
  // A line break inside a tag would end the card's line, so it goes the way of blanks.
  const std::string joined = replace_either_char(text::trim(tag), ' ', '\t', "_");
  return replace_either_char(joined, '\r', '\n', "_");
}

// ------------------------------------------------------------ rendering

std::string export_header(ExportFormat format) {
  switch (format) {
    case ExportFormat::Markdown:
      return std::string(kMarkdownHeader);
    case ExportFormat::Anki:
      return std::string(kAnkiHeader);
    case ExportFormat::Csv:
      break;
  }
  return std::string(kCsvHeader);
}

void append_export_line(ExportFormat format, const MemoItem& entry, std::string& out) {
  switch (format) {
    case ExportFormat::Markdown:
      return append_markdown_line(entry, out);
    case ExportFormat::Anki:
      return append_anki_line(entry, out);
    case ExportFormat::Csv:
      break;
  }
  append_csv_line(entry, out);
}

std::string export_notebook(const std::vector<MemoItem>& entries, ExportFormat format) {
  return render(entries, format);
}

std::string export_csv(const std::vector<MemoItem>& entries) {
  return render(entries, ExportFormat::Csv);
}

std::string export_markdown(const std::vector<MemoItem>& entries) {
  return render(entries, ExportFormat::Markdown);
}

std::string export_anki(const std::vector<MemoItem>& entries) {
  return render(entries, ExportFormat::Anki);
}

// --------------------------------------------------------------- file

std::string ExportError::display() const {
  if (const auto* store = std::get_if<StoreError>(&value_)) return store->display();
  return "Couldn't write the file: " + std::get<Write>(value_).description;
}

quarn::Result<ExportSummary, ExportError> write_notebook_export(
    Notebook& notebook, const std::string& path, ExportFormat format, std::string_view text,
    std::optional<std::string_view> language, std::size_t batch_rows) {
  auto file = AtomicFile::create(path);
  if (!file) return fail(ExportError::write(file.error().display()));

  ExportSummary summary;
  std::string buffer = export_header(format);
  std::optional<ExportError> write_error;
  auto flush = [&]() {
    summary.bytes += buffer.size();
    auto written = file->write(buffer);
    buffer.clear();
    if (!written) write_error = ExportError::write(written.error().display());
    return written.has_value();
  };
  auto read =
      notebook.export_batches(text, language, batch_rows, [&](std::span<const MemoItem> batch) {
        for (const MemoItem& entry : batch) {
          append_export_line(format, entry, buffer);
        }
        summary.entries += batch.size();
        return buffer.size() < kFlushBytes || flush();
      });
  if (write_error) return fail(*write_error);
  if (!read) return fail(ExportError::store(read.error()));
  if (!flush()) return fail(*write_error);
  if (auto replaced = file->commit(); !replaced) {
    return fail(ExportError::write(replaced.error().display()));
  }
  return summary;
}

}  // namespace quarn::store
