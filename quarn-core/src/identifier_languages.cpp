#include "identifier_languages.hpp"

#include <array>

namespace quarn::core {

bool written_in_other_script(IdentifierLanguage language) {
  using L = IdentifierLanguage;
  static constexpr std::array kOther{
      L::Russian,    L::Mandarin, L::Bengali, L::Ukrainian,  L::Georgian,  L::Arabic, L::Hindi,
      L::Japanese,   L::Hebrew,   L::Yiddish, L::Amharic,    L::Korean,    L::Greek,  L::Bulgarian,
      L::Belarusian, L::Marathi,  L::Kannada, L::Macedonian, L::Tamil,     L::Urdu,   L::Thai,
      L::Gujarati,   L::Punjabi,  L::Telugu,  L::Persian,    L::Malayalam, L::Oriya,  L::Burmese,
      L::Nepali,     L::Sinhala,  L::Khmer,   L::Armenian};
  for (IdentifierLanguage other : kOther) {
    if (other == language) return true;
  }
  return false;
}

LanguageSet all_languages() {
  LanguageSet all;
  all.set();
  return all;
}

}  // namespace quarn::core
