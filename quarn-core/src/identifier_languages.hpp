#pragma once
// What the engines of the language identifier share about its languages.

#include "quarn/core/identifier.hpp"

namespace quarn::core {

// Languages that are written only in another script than Latin.
bool written_in_other_script(IdentifierLanguage language);

// The set of every identifier language.
LanguageSet all_languages();

}  // namespace quarn::core
