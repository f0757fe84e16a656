#include "quarn/media/fake/spelling.hpp"

namespace quarn::media::fake {
namespace {

class Checker final : public SpellChecker {
 public:
  Checker(std::shared_ptr<FakeDictionaries> dictionaries, std::string tag)
      : dictionaries_(std::move(dictionaries)), tag_(std::move(tag)) {}
  ~Checker() override { dictionaries_->checker_released(); }
  Result<bool, OsError> check(std::string_view word) override {
    return dictionaries_->check(tag_, word);
  }

 private:
  std::shared_ptr<FakeDictionaries> dictionaries_;
  std::string tag_;
};

class Platform final : public SpellingPlatform {
 public:
  explicit Platform(std::shared_ptr<FakeDictionaries> dictionaries)
      : dictionaries_(std::move(dictionaries)) {}
  std::vector<std::string> supported_languages() override { return dictionaries_->tags(); }
  Result<std::unique_ptr<SpellChecker>, OsError> create_checker(std::string_view tag) override {
    auto made = dictionaries_->make_checker(std::string(tag));
    if (!made) return fail(made.error());
    return std::make_unique<Checker>(dictionaries_, std::string(tag));
  }

 private:
  std::shared_ptr<FakeDictionaries> dictionaries_;
};

}  // namespace

FakeDictionaries::FakeDictionaries(std::vector<FakeDictionary> dictionaries)
    : dictionaries_(std::move(dictionaries)) {}

std::shared_ptr<FakeDictionaries> FakeDictionaries::create(
    std::vector<FakeDictionary> dictionaries) {
  return std::shared_ptr<FakeDictionaries>(new FakeDictionaries(std::move(dictionaries)));
}

Result<std::unique_ptr<SpellingPlatform>, OsError> FakeDictionaries::open() {
  return std::make_unique<Platform>(shared_from_this());
}

std::shared_ptr<SpellingBackend> FakeDictionaries::failing(OsError error) {
  class Failing final : public SpellingBackend {
   public:
    explicit Failing(OsError error) : error_(std::move(error)) {}
    Result<std::unique_ptr<SpellingPlatform>, OsError> open() override { return fail(error_); }

   private:
    OsError error_;
  };
  return std::make_shared<Failing>(std::move(error));
}

void FakeDictionaries::set_creation_fails(const std::string& tag, bool fails) {
  std::lock_guard lock(mutex_);
  for (auto& dictionary : dictionaries_) {
    if (dictionary.tag == tag) dictionary.creation_fails = fails;
  }
}

int FakeDictionaries::checks(const std::string& tag) const {
  std::lock_guard lock(mutex_);
  auto found = checks_.find(tag);
  return found == checks_.end() ? 0 : found->second;
}

int FakeDictionaries::creations(const std::string& tag) const {
  std::lock_guard lock(mutex_);
  auto found = creations_.find(tag);
  return found == creations_.end() ? 0 : found->second;
}

int FakeDictionaries::live_checkers() const {
  std::lock_guard lock(mutex_);
  return live_checkers_;
}

void FakeDictionaries::checker_released() {
  std::lock_guard lock(mutex_);
  --live_checkers_;
}

int FakeDictionaries::total_checks() const {
  std::lock_guard lock(mutex_);
  int total = 0;
  for (const auto& [tag, count] : checks_) total += count;
  return total;
}

std::vector<std::string> FakeDictionaries::tags() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> tags;
  for (const auto& dictionary : dictionaries_) tags.push_back(dictionary.tag);
  return tags;
}

Result<bool, OsError> FakeDictionaries::make_checker(const std::string& tag) {
  std::lock_guard lock(mutex_);
  ++creations_[tag];
  for (const auto& dictionary : dictionaries_) {
    if (dictionary.tag != tag) continue;
    if (dictionary.creation_fails) return fail(OsError(os_codes::kFail, "no checker"));
    ++live_checkers_;
    return true;
  }
  return fail(OsError(os_codes::kInvalidArgument, "no such dictionary"));
}

bool FakeDictionaries::check(const std::string& tag, std::string_view word) {
  gate.pass();
  std::lock_guard lock(mutex_);
  ++checks_[tag];
  for (const auto& dictionary : dictionaries_) {
    if (dictionary.tag == tag) {
      return dictionary.knows_everything || dictionary.words.contains(std::string(word));
    }
  }
  return false;
}

}  // namespace quarn::media::fake
