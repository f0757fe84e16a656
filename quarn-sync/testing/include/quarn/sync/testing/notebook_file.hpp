#pragma once
// A real notebook database in a fresh temporary folder, removed afterwards,
// with its sync side and a few ways to arrange and inspect rows.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "quarn/store/notebook.hpp"
#include "quarn/store/store.hpp"
#include "quarn/store/sync.hpp"
#include "quarn/store/testing/database.hpp"

namespace quarn::sync::testing {

class NotebookFile {
 public:
  explicit NotebookFile(std::function<std::int64_t()> now = nullptr) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-sync-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    auto opened = store::Store::open((folder_ / "quarn.db").string());
    if (!opened) throw std::runtime_error(opened.error().display());
    store_ = std::move(*opened);
    sync_ = std::make_shared<store::NotebookSync>(store_, std::move(now));
  }
  ~NotebookFile() {
    sync_.reset();
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  NotebookFile(const NotebookFile&) = delete;
  NotebookFile& operator=(const NotebookFile&) = delete;

  const std::shared_ptr<store::Store>& store() const { return store_; }
  const std::shared_ptr<store::NotebookSync>& sync() const { return sync_; }

  // Saves a term as the notebook page does; gives its id.
  std::string save(const std::string& headword, std::int64_t at,
                   const std::string& meaning = "a meaning") {
    store::MemoDraft draft;
    draft.headword = headword;
    draft.meaning = meaning;
    draft.source_language = "en";
    draft.target_language = "de";
    auto saved = store::Notebook(*store_).save(std::move(draft), at);
    if (!saved) throw std::runtime_error(saved.error().display());
    return saved->id;
  }

  void exec(const std::string& sql) {
    auto ran = store::testing::execute(*store_, sql);
    if (!ran) throw std::runtime_error(ran.error().display());
  }

  // The first column of the first row as text; "<null>" for NULL, "<none>" for no row.
  std::string scalar(const std::string& sql) { return store::testing::scalar(*store_, sql); }

  // The stored pull cursor; "<failed>" when it cannot be read.
  std::optional<std::string> cursor() {
    auto stored = sync_->sync_cursor();
    return stored ? *stored : std::optional<std::string>("<failed>");
  }

  std::uint64_t pending() { return sync_->pending_count().value_or(~std::uint64_t{0}); }

  // The live rows' headwords and meanings, "headword=meaning", sorted.
  std::vector<std::string> live_terms() {
    std::vector<std::string> terms;
    auto rows = store::Notebook(*store_).export_rows("", std::nullopt);
    if (!rows) throw std::runtime_error(rows.error().display());
    for (const store::MemoItem& row : *rows) terms.push_back(row.headword + "=" + row.meaning);
    std::sort(terms.begin(), terms.end());
    return terms;
  }

  // Makes SQLite refuse every write of a row with this headword.
  void refuse_writes_of(const std::string& headword) {
    exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON memo_items WHEN NEW.headword = '" +
         headword + "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;" +
         "CREATE TRIGGER refuse_update BEFORE UPDATE ON memo_items WHEN NEW.headword = '" +
         headword + "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
  }
  void allow_writes() { exec("DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update;"); }

 private:
  std::filesystem::path folder_;
  std::shared_ptr<store::Store> store_;
  std::shared_ptr<store::NotebookSync> sync_;
};

}  // namespace quarn::sync::testing
