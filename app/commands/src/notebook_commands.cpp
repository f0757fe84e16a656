// The commands of the notebook page: paging and searching the saved terms,
// deleting, annotating, speaking and exporting them.

#include <filesystem>

#include <fmt/format.h>

#include "call.hpp"
#include "dialogs.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/app/protocol/events.hpp"
#include "quarn/app/protocol/notebook_json.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/store/export.hpp"
#include "quarn/store/notebook.hpp"

namespace quarn::app {

namespace {

constexpr std::uint64_t kPageSize = 50;
constexpr std::string_view kEntryGone = "That entry no longer exists.";

struct ExportChoice {
  store::ExportFormat format;
  std::string_view display_name;
  std::string_view extension;
};

constexpr std::string_view kFormatWords[] = {"csv", "markdown", "anki"};
constexpr ExportChoice kExportChoices[] = {
    {store::ExportFormat::Csv, "CSV", "csv"},
    {store::ExportFormat::Markdown, "Markdown", "md"},
    {store::ExportFormat::Anki, "Anki", "txt"},
};

Result<std::string, std::string> read_notebook_page(store::Store& store,
                                                    store::NotebookQuery query) {
  store::Notebook notebook(store);
  auto page = notebook.page(query);
  if (!page) return fail(page.error().display());
  auto languages = notebook.language_pairs();
  if (!languages) return fail(languages.error().display());
  return notebook_page_json(*page, *languages);
}

shell::SaveFileDialog export_dialog(const ExportChoice& choice) {
  shell::SaveFileDialog dialog;
  dialog.title = fmt::format("Export notebook as {}", choice.display_name);
  dialog.filters = {{std::string(choice.display_name), {std::string(choice.extension)}}};
  dialog.default_name = fmt::format("quarn-notebook.{}", choice.extension);
  return dialog;
}

}  // namespace

void emit_notebook_changed(AppState& state) {
  state.shell->emit_to("notebook", kNotebookChanged, std::string(kEmptyPayload));
}

Task<void> notebook_list(std::shared_ptr<AppState> state, shell::Invocation invocation) {
  const Arguments args(invocation.command, invocation.args);
  store::NotebookQuery query;
  auto text = args.text("query");
  if (!text) co_return invocation.responder.reject(text.error());
  auto language = args.optional_text("language");
  if (!language) co_return invocation.responder.reject(language.error());
  auto cursor = args.optional_text("cursor");
  if (!cursor) co_return invocation.responder.reject(cursor.error());
  query.text = std::move(*text);
  query.language = std::move(*language);
  query.cursor = std::move(*cursor);
  query.limit = kPageSize;

  auto job = [store = state->store, query = std::move(query)] {
    return read_notebook_page(*store, query);
  };
  auto page = co_await state->runtime->run_blocking(std::move(job));
  if (!page) co_return invocation.responder.reject(page.error().display());
  if (!*page) co_return invocation.responder.reject(page->error());
  invocation.responder.answer(**page);
}

void notebook_delete(Call& call) {
  auto ids = call.args().texts("ids");
  if (!ids) return call.reject(ids.error());
  AppState& state = call.state;
  store::Notebook notebook(*state.store);
  auto deleted = notebook.delete_(*ids, edit_time(state));
  if (!deleted) return call.reject(deleted.error().display());
  emit_notebook_changed(state);
  // Nothing deleted is no change for the service to hear of.
  if (*deleted > 0) nudge_sync(state);
  call.answer(delete_result_json(*deleted));
}

void notebook_update_note(Call& call) {
  const Arguments args = call.args();
  auto id = args.text("id");
  if (!id) return call.reject(id.error());
  auto note = args.text("note");
  if (!note) return call.reject(note.error());
  AppState& state = call.state;
  store::Notebook notebook(*state.store);
  auto changed = notebook.update_note(*id, *note, edit_time(state));
  if (!changed) return call.reject(changed.error().display());
  emit_notebook_changed(state);
  // A vanished entry changed nothing the service should be sent.
  if (*changed) nudge_sync(state);
  auto entry = notebook.get(*id);
  if (!entry) return call.reject(entry.error().display());
  if (!*entry) return call.reject(kEntryGone);
  call.answer(notebook_entry_json(notebook_entry_from_item(std::move(**entry))));
}

void notebook_speak(Call& call) {
  auto id = call.args().text("id");
  if (!id) return call.reject(id.error());
  auto speak = [state = call.shared, id = std::move(*id)] {
    store::Notebook notebook(*state->store);
    auto entry = notebook.get(id);
    if (!entry || !*entry) return;
    state->flow->speak_aloud((*entry)->headword, (*entry)->source_language);
  };
  call.state.runtime->spawn_blocking(std::move(speak));
  call.answer_null();
}

Task<void> notebook_export(std::shared_ptr<AppState> state, shell::Invocation invocation) {
  const Arguments args(invocation.command, invocation.args);
  auto format = args.word("format", kFormatWords);
  if (!format) co_return invocation.responder.reject(format.error());
  const ExportChoice& choice = kExportChoices[*format];

  const shell::SaveFileDialog dialog = export_dialog(choice);
  auto chosen = co_await choose_file_to_save(*state->shell, dialog);
  if (!chosen) co_return invocation.responder.reject(JobError::cancelled().display());
  if (!*chosen) co_return invocation.responder.answer("null");
  const std::filesystem::path path = std::move(**chosen);

  // Every live entry, whatever the page shows; the file is replaced whole.
  auto job = [store = state->store, path, format = choice.format] {
    store::Notebook notebook(*store);
    return store::write_notebook_export(notebook, path.string(), format);
  };
  auto written = co_await state->runtime->run_blocking(std::move(job));
  if (!written) co_return invocation.responder.reject(written.error().display());
  if (!*written) co_return invocation.responder.reject(written->error().display());
  invocation.responder.answer(export_result_json(path.string()));
}

}  // namespace quarn::app
