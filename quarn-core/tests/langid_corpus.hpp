#pragma once
// The corpora that measure the language identifier (tests/data/langid, built
// by build_corpora.py, build_everyday.py and build_names.py there): the
// snippets of 1 to 12 words cut from the declaration and message corpora, and
// the everyday texts and the sentences with names taken whole. Shared by the accuracy test and the
// accuracy benchmark.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "quarn/core/segment.hpp"

namespace quarn::core::langid {

struct CorpusText {
  std::string tag;     // the identifier's tag, with a script subtag where useful ("sr-Latn")
  std::string source;  // "udhr:…" or "mo:…"
  std::string text;
};

struct Snippet {
  std::string tag;
  std::size_t words = 0;
  std::string text;
};

// QUARN_CORE_TEST_DATA: tests/data, defined by the build.
inline std::filesystem::path corpus_dir() {
  return std::filesystem::path(QUARN_CORE_TEST_DATA) / "langid";
}

// The texts of one file; a missing file gives none.
inline std::vector<CorpusText> load_corpus(const std::filesystem::path& path) {
  std::vector<CorpusText> texts;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    texts.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                     line.substr(second + 1)});
  }
  return texts;
}

// Every file of one set ("tuning" or "heldout") that is present.
inline std::vector<CorpusText> load_set(const std::string& set) {
  std::vector<CorpusText> texts;
  for (const char* source : {"udhr", "messages"}) {
    std::vector<CorpusText> part =
        load_corpus(corpus_dir() / (std::string(source) + "-" + set + ".tsv"));
    texts.insert(texts.end(), part.begin(), part.end());
  }
  return texts;
}

// For each tag and each length from 1 to `max_words`, up to `per_cell`
// snippets: runs of that many consecutive words (not overlapping within a
// text), picked evenly over the texts, half from each kind of source when
// both have enough. Deterministic for a given corpus.
inline std::vector<Snippet> cut_snippets(const std::vector<CorpusText>& texts,
                                         std::size_t max_words, std::size_t per_cell) {
  // (tag, words, source kind) -> candidate snippets in corpus order.
  std::map<std::tuple<std::string, std::size_t, std::string>, std::vector<std::string>> windows;
  for (const CorpusText& text : texts) {
    const std::vector<Span> spans = word_spans(text.text);
    const std::string kind = text.source.substr(0, text.source.find(':'));
    for (std::size_t words = 1; words <= max_words; ++words) {
      for (std::size_t first = 0; first + words <= spans.size(); first += words) {
        const std::size_t start = spans[first].start;
        windows[{text.tag, words, kind}].push_back(
            text.text.substr(start, spans[first + words - 1].end - start));
      }
    }
  }
  auto pick = [](const std::vector<std::string>& from, std::size_t count) {
    std::vector<std::string> picked;
    count = std::min(count, from.size());
    for (std::size_t i = 0; i < count; ++i) picked.push_back(from[i * from.size() / count]);
    return picked;
  };
  std::map<std::pair<std::string, std::size_t>, std::vector<const std::vector<std::string>*>> cells;
  for (const auto& [key, candidates] : windows) {
    cells[{std::get<0>(key), std::get<1>(key)}].push_back(&candidates);
  }
  std::vector<Snippet> snippets;
  for (const auto& [cell, kinds] : cells) {
    std::size_t wanted = per_cell;
    std::vector<std::string> chosen;
    if (kinds.size() == 2) {
      // The smaller kind gives what it has up to half; the other fills up.
      const auto& small = kinds[0]->size() <= kinds[1]->size() ? *kinds[0] : *kinds[1];
      const auto& large = &small == kinds[0] ? *kinds[1] : *kinds[0];
      chosen = pick(small, per_cell / 2);
      wanted -= chosen.size();
      std::vector<std::string> rest = pick(large, wanted);
      chosen.insert(chosen.end(), rest.begin(), rest.end());
    } else {
      chosen = pick(*kinds[0], wanted);
    }
    for (std::string& text : chosen) snippets.push_back({cell.first, cell.second, std::move(text)});
  }
  return snippets;
}

// The everyday texts of one set ("tuning" or "heldout"), each whole, of 1 to
// `max_words` words.
inline std::vector<Snippet> load_everyday(const std::string& set, std::size_t max_words = 12) {
  std::vector<Snippet> texts;
  for (CorpusText& text : load_corpus(corpus_dir() / ("everyday-" + set + ".tsv"))) {
    const std::size_t words = word_spans(text.text).size();
    if (words >= 1 && words <= max_words) {
      texts.push_back({std::move(text.tag), words, std::move(text.text)});
    }
  }
  return texts;
}

// The sentences with names of one set ("tuning" or "heldout"), each whole,
// with its number of words.
inline std::vector<Snippet> load_names(const std::string& set) {
  std::vector<Snippet> texts;
  for (CorpusText& text : load_corpus(corpus_dir() / ("names-" + set + ".tsv"))) {
    const std::size_t words = word_spans(text.text).size();
    texts.push_back({std::move(text.tag), words, std::move(text.text)});
  }
  return texts;
}

// The hand-written short texts of tests/data/short_texts.tsv (tag, text).
inline std::vector<Snippet> load_short_texts() {
  std::vector<Snippet> texts;
  std::ifstream in(corpus_dir().parent_path() / "short_texts.tsv");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string text = line.substr(tab + 1);
    const std::size_t words = word_spans(text).size();
    texts.push_back({line.substr(0, tab), words, std::move(text)});
  }
  return texts;
}

}  // namespace quarn::core::langid
