#pragma once
// Builds the image of a word table (src/word_table.hpp) from word lists: at
// build time, for the library to compile in.

#include <string>
#include <string_view>

namespace quarn::core {

// The image of the table of the words of `lists`, and of `interface_words`
// that complete them (or are a language's only list). Both are lines of a
// tag, a tab and words separated by spaces; the tag must be an identifier
// language's own (kIdentifierTags), or std::invalid_argument is thrown.
std::string word_table_image(std::string_view lists, std::string_view interface_words = {});

}  // namespace quarn::core
