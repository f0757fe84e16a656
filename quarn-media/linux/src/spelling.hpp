#pragma once
// Spelling dictionaries with hunspell: every "<name>.dic" with its ".aff" in
// the dictionary folders, reported as language tags ("en_US" as "en-US").

#include <filesystem>
#include <vector>

#include "quarn/media/spelling.hpp"

namespace quarn::media::linux_ {

// DICPATH's folders when set, then Debian's hunspell folder.
std::vector<std::filesystem::path> default_dictionary_dirs();

// The spelling backend; it finds the dictionaries when the spell-check thread
// opens them and fails when there are none.
std::shared_ptr<SpellingBackend> hunspell_spelling(
    std::vector<std::filesystem::path> dirs = default_dictionary_dirs());

}  // namespace quarn::media::linux_
