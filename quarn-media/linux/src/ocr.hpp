#pragma once
// Text recognition with tesseract: the installed languages are the
// ".traineddata" files of its data folder, reported as language tags
// ("eng" as "en", "chi_sim" as "zh-Hans"); words come with their boxes and
// their lines as tesseract's layout analysis finds them.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/media/ocr.hpp"

namespace quarn::media::linux_ {

// TESSDATA_PREFIX when set, else the data folder of Debian's tesseract.
std::filesystem::path default_tessdata_dir();

// The language tag of a tesseract language name; none for names that are no
// language (the orientation model, equations, vertical variants).
std::optional<std::string> tag_for_tesseract_language(std::string_view name);
// The installed tesseract language that serves a tag: the same tag, else the
// same language in a matching script ("en-US" -> "eng", "zh-TW" -> "chi_tra").
std::optional<std::string> tesseract_language_for_tag(std::string_view tag,
                                                      const std::vector<std::string>& installed);

// The pictures are handed to tesseract in grey; one that is longer than this
// on a side is scaled down first.
inline constexpr std::uint32_t kTesseractMaxDimension = 10000;

std::shared_ptr<TextRecognizer> tesseract_recognizer(
    std::filesystem::path data_dir = default_tessdata_dir());

}  // namespace quarn::media::linux_
