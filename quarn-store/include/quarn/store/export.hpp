#pragma once
// Notebook exports: a CSV file, a Markdown table and tab-separated text for
// the Anki flash-card program, each field encoded so that it never breaks the
// line or the table it sits in. The text can be rendered whole from a list of
// entries, or streamed batch by batch from the notebook into a file that
// replaces its target atomically.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/store/notebook.hpp"
#include "quarn/store/store.hpp"

namespace quarn::store {

enum class ExportFormat : std::uint8_t { Csv, Markdown, Anki };

// "csv", "markdown", "anki" and back; none for any other name.
std::string_view export_format_name(ExportFormat format);
std::optional<ExportFormat> export_format_from_name(std::string_view name);

// ------------------------------------------------------- field encoding

// Each scans the text once and never rescans what it has just inserted.
// Every occurrence of `first` or `second` becomes `replacement`.
std::string replace_either_char(std::string_view text, char first, char second,
                                std::string_view replacement);
// Every CR LF pair becomes `replacement`.
std::string replace_crlf(std::string_view text, std::string_view replacement);
// Every occurrence of `target` becomes the two characters of `replacement`.
std::string replace_char(std::string_view text, char target, std::string_view replacement);

// A CSV value: one that begins with "=", "+", "-", "@", a tab or a CR gets
// an apostrophe before it, so that a spreadsheet shows it as text instead of
// running it as a formula; then quoted (inner quotes doubled) when it holds a
// quote, a comma, a CR or an LF; otherwise unchanged.
std::string csv_field(std::string_view text);
// A Markdown table cell: backslashes and bars escaped, line breaks flattened
// to one blank each, white space trimmed.
std::string markdown_cell(std::string_view text);
// An Anki field as HTML text: tabs become blanks, "&", "<" and ">" become
// entities, and each line break (CR LF, CR or LF) becomes "<br>".
std::string anki_field_text(std::string_view text);
// The context of an Anki card with the first occurrence of the headword
// (compared in lower case, inside words too) in bold, as HTML text.
std::string anki_context_text(std::string_view context, std::string_view headword);
// An encoded Anki field as it goes into its line: between quotes (inner
// quotes doubled) when it begins with a quote or a "#" (which at a line's
// start makes a header or comment line) or holds a tab or a line break, as
// the flash-card program's importer reads quoted fields; otherwise unchanged.
std::string anki_record_field(std::string_view field);
// One Anki tag: trimmed, blanks, tabs and line breaks inside turned into "_".
std::string anki_tag(std::string_view tag);

// ------------------------------------------------------------ rendering

// The header lines of a format, each line ended.
std::string export_header(ExportFormat format);
// Appends the line of one entry, ended, to `out`.
void append_export_line(ExportFormat format, const MemoItem& entry, std::string& out);

// The whole file: the header, then one line per entry in the order given.
std::string export_notebook(const std::vector<MemoItem>& entries, ExportFormat format);
std::string export_csv(const std::vector<MemoItem>& entries);
std::string export_markdown(const std::vector<MemoItem>& entries);
std::string export_anki(const std::vector<MemoItem>& entries);

// --------------------------------------------------------------- file

// Why writing an export file failed: reading the notebook failed, or a file
// operation did.
class ExportError : public VariantError<ExportError> {
 public:
  struct Write {
    std::string description;  // the system's words, e.g. "No such file or directory"
    bool operator==(const Write&) const = default;
  };
  using Variant = std::variant<StoreError, Write>;
  enum class Kind { Store, Write };

  ExportError(StoreError store)
      : value_(std::move(store)) {}                       // NOLINT(google-explicit-constructor)
  ExportError(Write write) : value_(std::move(write)) {}  // NOLINT(google-explicit-constructor)
  static ExportError store(StoreError error) { return error; }
  static ExportError write(std::string description) { return Write{std::move(description)}; }

  const Variant& value() const { return value_; }
  // The store's display text, or "Couldn't write the file: " and the description.
  std::string display() const;
  bool operator==(const ExportError&) const = default;

 private:
  Variant value_;
};

// Rows read from the notebook per batch while writing a file.
inline constexpr std::size_t kExportBatchRows = 50;

struct ExportSummary {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

// Writes every matching live entry, newest first, to `path` in the format.
// The text goes to a new file beside the target, which is flushed to disk and
// then renamed over it, so a failed export leaves the old file untouched and
// a reader never sees half a file. A replaced file keeps its permissions.
quarn::Result<ExportSummary, ExportError> write_notebook_export(
    Notebook& notebook, const std::string& path, ExportFormat format, std::string_view text = {},
    std::optional<std::string_view> language = std::nullopt,
    std::size_t batch_rows = kExportBatchRows);

}  // namespace quarn::store
