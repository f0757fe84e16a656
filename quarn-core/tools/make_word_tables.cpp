// Builds the images of the language identifier's word tables from its word
// lists (data/identifier/README.md), for the library to compile in
// (src/word_tables.S). Run by the build.
// Usage: core_make_word_tables WORDS UI_WORDS ENGLISH_FORMS WORD_TABLE_OUT ENGLISH_FORMS_OUT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "word_table_build.hpp"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Written aside and then moved in place: a run cut short leaves no image the
// build would take for finished.
void write_file(const std::string& path, const std::string& bytes) {
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + part);
  }
  if (std::rename(part.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: " << argv[0]
              << " WORDS UI_WORDS ENGLISH_FORMS WORD_TABLE_OUT ENGLISH_FORMS_OUT\n";
    return 2;
  }
  try {
    const std::string words = read_file(argv[1]);
    const std::string ui_words = read_file(argv[2]);
    const std::string english_forms = read_file(argv[3]);
    write_file(argv[4], quarn::core::word_table_image(words, ui_words));
    write_file(argv[5], quarn::core::word_table_image(english_forms));
  } catch (const std::exception& error) {
    std::cerr << argv[0] << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
