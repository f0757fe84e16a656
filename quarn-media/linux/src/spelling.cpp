#include "spelling.hpp"

#include <iconv.h>
#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "quarn/base/utf8.hpp"

namespace quarn::media::linux_ {
namespace {

struct DictionaryFiles {
  std::filesystem::path aff, dic;
};

// Hunspell takes words in its dictionary's encoding: UTF-8 for the current
// dictionaries, an 8-bit code page for a few old ones.
class Checker final : public SpellChecker {
 public:
  Checker(const DictionaryFiles& files) : hunspell_(files.aff.c_str(), files.dic.c_str()) {
    const std::string& encoding = hunspell_.get_dict_encoding();
    if (!text::ascii_equal_ignore_case(encoding, "UTF-8")) {
      convert_ = iconv_open(encoding.c_str(), "UTF-8");
    }
  }
  ~Checker() override {
    if (convert_ != reinterpret_cast<iconv_t>(-1)) iconv_close(convert_);
  }

  Result<bool, OsError> check(std::string_view word) override {
    if (convert_ == reinterpret_cast<iconv_t>(-1)) return hunspell_.spell(std::string(word));
    std::string in(word);
    std::string out(in.size() * 4 + 4, '\0');
    char* source = in.data();
    char* target = out.data();
    std::size_t left = in.size(), room = out.size();
    if (iconv(convert_, &source, &left, &target, &room) == static_cast<std::size_t>(-1)) {
      return false;  // a word the dictionary's code page cannot hold is not in it
    }
    out.resize(out.size() - room);
    return hunspell_.spell(out);
  }

 private:
  Hunspell hunspell_;
  iconv_t convert_ = reinterpret_cast<iconv_t>(-1);
};

class HunspellPlatform final : public SpellingPlatform {
 public:
  explicit HunspellPlatform(std::map<std::string, DictionaryFiles> dictionaries)
      : dictionaries_(std::move(dictionaries)) {}

  std::vector<std::string> supported_languages() override {
    std::vector<std::string> tags;
    for (const auto& [tag, files] : dictionaries_) tags.push_back(tag);
    return tags;
  }

  Result<std::unique_ptr<SpellChecker>, OsError> create_checker(std::string_view tag) override {
    auto found = dictionaries_.find(std::string(tag));
    if (found == dictionaries_.end()) {
      return fail(OsError(os_codes::kInvalidArgument, fmt::format("no dictionary for {}", tag)));
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(found->second.dic, error)) {
      return fail(os_failure(fmt::format("the dictionary {} is gone", found->second.dic.string())));
    }
    return std::unique_ptr<SpellChecker>(std::make_unique<Checker>(found->second));
  }

 private:
  std::map<std::string, DictionaryFiles> dictionaries_;
};

// The dictionaries of the folders, by tag; the first folder wins a tag.
std::map<std::string, DictionaryFiles> find_dictionaries(
    const std::vector<std::filesystem::path>& dirs) {
  std::map<std::string, DictionaryFiles> found;
  for (const auto& dir : dirs) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
      const std::filesystem::path dic = it->path();
      const std::string stem = dic.stem().string();
      if (dic.extension() != ".dic" || stem.starts_with("hyph_")) continue;
      std::filesystem::path aff = dic;
      aff.replace_extension(".aff");
      std::error_code missing;
      if (!std::filesystem::is_regular_file(aff, missing)) continue;
      std::string tag = stem;
      std::replace(tag.begin(), tag.end(), '_', '-');
      found.emplace(tag, DictionaryFiles{aff, dic});
    }
  }
  return found;
}

// Finds the dictionaries each time the spell-check thread opens them.
class HunspellBackend final : public SpellingBackend {
 public:
  explicit HunspellBackend(std::vector<std::filesystem::path> dirs) : dirs_(std::move(dirs)) {}

  Result<std::unique_ptr<SpellingPlatform>, OsError> open() override {
    auto dictionaries = find_dictionaries(dirs_);
    if (dictionaries.empty()) return fail(os_failure("no hunspell dictionary is installed"));
    return std::make_unique<HunspellPlatform>(std::move(dictionaries));
  }

 private:
  std::vector<std::filesystem::path> dirs_;
};

}  // namespace

std::vector<std::filesystem::path> default_dictionary_dirs() {
  std::vector<std::filesystem::path> dirs;
  if (const char* paths = std::getenv("DICPATH"); paths && *paths) {
    std::string_view rest(paths);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      if (colon != 0) dirs.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  dirs.emplace_back("/usr/share/hunspell");
  return dirs;
}

std::shared_ptr<SpellingBackend> hunspell_spelling(std::vector<std::filesystem::path> dirs) {
  return std::make_shared<HunspellBackend>(std::move(dirs));
}

}  // namespace quarn::media::linux_
