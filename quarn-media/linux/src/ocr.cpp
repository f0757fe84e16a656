#include "ocr.hpp"

#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>

#include <fmt/format.h>

#include "quarn/base/utf8.hpp"

namespace quarn::media::linux_ {
namespace {

// Tesseract's language names and the tags they are reported as. The order
// decides which name serves a tag that several match ("sr" -> Cyrillic).
struct LanguageName {
  std::string_view name;
  std::string_view tag;
};
constexpr LanguageName kLanguages[] = {
    {"afr", "af"}, {"amh", "am"},          {"ara", "ar"},          {"aze", "az"},
    {"bel", "be"}, {"ben", "bn"},          {"bul", "bg"},          {"cat", "ca"},
    {"ces", "cs"}, {"chi_sim", "zh-Hans"}, {"chi_tra", "zh-Hant"}, {"dan", "da"},
    {"deu", "de"}, {"ell", "el"},          {"eng", "en"},          {"est", "et"},
    {"eus", "eu"}, {"fas", "fa"},          {"fin", "fi"},          {"fra", "fr"},
    {"gle", "ga"}, {"glg", "gl"},          {"heb", "he"},          {"hin", "hi"},
    {"hrv", "hr"}, {"hun", "hu"},          {"hye", "hy"},          {"ind", "id"},
    {"isl", "is"}, {"ita", "it"},          {"jpn", "ja"},          {"kat", "ka"},
    {"kaz", "kk"}, {"khm", "km"},          {"kor", "ko"},          {"lao", "lo"},
    {"lav", "lv"}, {"lit", "lt"},          {"mal", "ml"},          {"mar", "mr"},
    {"mkd", "mk"}, {"msa", "ms"},          {"mya", "my"},          {"nep", "ne"},
    {"nld", "nl"}, {"nor", "nb"},          {"pol", "pl"},          {"por", "pt"},
    {"ron", "ro"}, {"rus", "ru"},          {"slk", "sk"},          {"slv", "sl"},
    {"spa", "es"}, {"sqi", "sq"},          {"srp", "sr-Cyrl"},     {"srp_latn", "sr-Latn"},
    {"swe", "sv"}, {"tam", "ta"},          {"tel", "te"},          {"tha", "th"},
    {"tur", "tr"}, {"ukr", "uk"},          {"urd", "ur"},          {"uzb", "uz-Latn"},
    {"vie", "vi"},
};

struct Parsed {
  std::string language;
  std::string script;  // four lower-case letters, or empty
};

// The primary subtag and the script (explicit, or implied by a Chinese region).
Parsed parse_tag(std::string_view tag) {
  Parsed parsed;
  std::size_t start = 0;
  bool first = true;
  std::string region;
  while (start <= tag.size()) {
    std::size_t end = tag.find_first_of("-_", start);
    if (end == std::string_view::npos) end = tag.size();
    const std::string part = text::ascii_lowercase(tag.substr(start, end - start));
    if (first) {
      parsed.language = part;
      first = false;
    } else if (part.size() == 4 &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      if (parsed.script.empty()) parsed.script = part;
    } else if (part.size() == 2 && region.empty()) {
      region = part;
    }
    start = end + 1;
  }
  if (parsed.script.empty() && parsed.language == "zh") {
    if (region == "cn" || region == "sg" || region == "my") parsed.script = "hans";
    if (region == "tw" || region == "hk" || region == "mo") parsed.script = "hant";
  }
  return parsed;
}

bool is_tag_syntax(std::string_view tag) {
  if (tag.empty() || tag.size() > 64) return false;
  return std::all_of(tag.begin(), tag.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

struct PixFree {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPicture = std::unique_ptr<Pix, PixFree>;

// Tesseract wants one grey byte per pixel; the usual luma weights. Only the
// rows read are converted, and enlarged in grey (a quarter of the bytes of
// the colour picture); none when leptonica cannot make the picture.
PixPicture grey_picture(const core::BgraImage& image, const PictureRead& read) {
  const std::uint32_t rows = read.rows.height();
  PixPicture grey(pixCreate(static_cast<l_int32>(image.width), static_cast<l_int32>(rows), 8));
  if (!grey) return nullptr;
  const l_int32 words_per_line = pixGetWpl(grey.get());
  const std::uint8_t* p = image.data.data() + std::size_t{image.width} * read.rows.top * 4;
  for (std::uint32_t y = 0; y < rows; ++y) {
    l_uint32* line = pixGetData(grey.get()) + std::size_t{y} * words_per_line;
    for (std::uint32_t x = 0; x < image.width; ++x, p += 4) {
      SET_DATA_BYTE(line, x, (p[0] * 29u + p[1] * 150u + p[2] * 77u + 128u) >> 8);
    }
  }
  if (read.enlarge <= 1) return grey;
  const auto factor = static_cast<l_float32>(read.enlarge);
  return PixPicture(pixScaleGrayLI(grey.get(), factor, factor));
}

std::string owned_text(char* text) {
  std::string out = text ? text : "";
  delete[] text;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return text::decode_lossy(out);
}

// Tesseract spreads each recognition over OpenMP threads that spin at every
// barrier; on a busy machine (the user's other work, a build) they wait for
// one another's time slices, and one line took seconds where it takes a tenth
// alone. Recognitions run on their calling thread instead (parallel ones get
// engines of their own). OpenMP keeps these settings per thread, so each
// thread that recognises makes them once, before its first recognition,
// through the already loaded OpenMP runtime if tesseract brought one.
void keep_recognition_on_its_thread() {
  thread_local bool done = false;
  if (done) return;
  done = true;
  using SetInt = void (*)(int);
  static const auto set_levels =
      reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  static const auto set_threads =
      reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
  if (set_levels) set_levels(0);    // no level of parallel threads
  if (set_threads) set_threads(1);  // and a region that opens anyway has one thread
}

class TesseractEngine final : public RecognitionEngine {
 public:
  TesseractEngine(std::filesystem::path data_dir, std::string language)
      : data_dir_(std::move(data_dir)), language_(std::move(language)) {}

  // Makes the first instance, so that a language that cannot load fails here.
  bool load() {
    auto api = make_api();
    if (!api) return false;
    idle_.push_back(std::move(api));
    return true;
  }

  Result<EngineResult, OsError> recognize(const core::BgraImage& image, const PictureRead& read,
                                          const RecognitionLimit& limit) override {
    std::unique_ptr<tesseract::TessBaseAPI> api = take();
    if (!api) return fail(os_failure(fmt::format("tesseract could not load \"{}\"", language_)));
    keep_recognition_on_its_thread();
    auto result = read_page(*api, image, read, limit);
    give_back(std::move(api));
    return result;
  }

 private:
  std::unique_ptr<tesseract::TessBaseAPI> make_api() const {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The data path must end with a separator for tesseract to use it as is.
    const std::string path = data_dir_.string() + "/";
    if (api->Init(path.c_str(), language_.c_str(), tesseract::OEM_DEFAULT) != 0) return nullptr;
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetVariable("debug_file", "/dev/null");
    return api;
  }

  // An idle instance, or a new one: one instance serves one recognition at a
  // time, so parallel recognitions of one language get instances of their own.
  std::unique_ptr<tesseract::TessBaseAPI> take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto api = std::move(idle_.back());
        idle_.pop_back();
        return api;
      }
    }
    return make_api();
  }

  void give_back(std::unique_ptr<tesseract::TessBaseAPI> api) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(api));
  }

  // Asked by tesseract between words.
  static bool give_up(void* limit, int) {
    return static_cast<const RecognitionLimit*>(limit)->reached();
  }

  static Result<EngineResult, OsError> read_page(tesseract::TessBaseAPI& api,
                                                 const core::BgraImage& image,
                                                 const PictureRead& read,
                                                 const RecognitionLimit& limit) {
    // The rows alone, as a picture of their own: tesseract's own rectangle
    // of interest read the lines of a band as garbage.
    const PixPicture grey = grey_picture(image, read);
    if (!grey) return fail(os_failure("leptonica could not make the picture to recognise"));
    api.SetImage(grey.get());
    api.SetSourceResolution(96);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &give_up;
    monitor.cancel_this = const_cast<RecognitionLimit*>(&limit);
    const int status = api.Recognize(&monitor);
    if (limit.reached()) {
      api.Clear();
      return fail(OsError(os_codes::kAbort, "the recognition was given up"));
    }
    EngineResult result;
    if (status != 0) {
      api.Clear();
      return result;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_WORD)) {
      tesseract::Orientation orientation;
      tesseract::WritingDirection direction;
      tesseract::TextlineOrder order;
      float deskew = 0;
      it->Orientation(&orientation, &direction, &order, &deskew);
      result.text_angle = -deskew * 180.0 / std::numbers::pi;
      do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || result.lines.empty()) {
          result.lines.push_back({owned_text(it->GetUTF8Text(tesseract::RIL_TEXTLINE)), {}});
        }
        std::string word = owned_text(it->GetUTF8Text(tesseract::RIL_WORD));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (word.empty() || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
          continue;
        }
        // Back in the given picture's pixels.
        const float k = static_cast<float>(read.enlarge);
        result.lines.back().words.push_back({std::move(word), float(left) / k,
                                             float(top) / k + float(read.rows.top),
                                             float(right - left) / k, float(bottom - top) / k,
                                             it->Confidence(tesseract::RIL_WORD)});
      } while (it->Next(tesseract::RIL_WORD));
    }
    std::erase_if(result.lines, [](const EngineLine& line) { return line.words.empty(); });
    api.Clear();
    return result;
  }

  std::filesystem::path data_dir_;
  std::string language_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<tesseract::TessBaseAPI>> idle_;
};

class TesseractRecognizer final : public TextRecognizer {
 public:
  explicit TesseractRecognizer(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  Result<std::vector<std::string>, OsError> available_languages() override {
    auto names = installed_names();
    if (!names) return fail(names.error());
    std::vector<std::string> tags;
    for (const std::string& name : *names) {
      if (auto tag = tag_for_tesseract_language(name)) tags.push_back(*tag);
    }
    return tags;
  }

  Result<bool, OsError> is_language_supported(std::string_view tag) override {
    if (!is_tag_syntax(tag)) {
      return fail(
          OsError(os_codes::kInvalidArgument, fmt::format("\"{}\" is no language tag", tag)));
    }
    auto names = installed_names();
    if (!names) return fail(names.error());
    return tesseract_language_for_tag(tag, *names).has_value();
  }

  Result<std::shared_ptr<RecognitionEngine>, OsError> try_create_engine(
      std::string_view tag) override {
    auto names = installed_names();
    if (!names) return fail(names.error());
    auto language = tesseract_language_for_tag(tag, *names);
    if (!language) return std::shared_ptr<RecognitionEngine>();
    auto engine = std::make_shared<TesseractEngine>(data_dir_, *language);
    if (!engine->load()) {
      return fail(os_failure(fmt::format("tesseract could not load \"{}\"", *language)));
    }
    return std::shared_ptr<RecognitionEngine>(std::move(engine));
  }

  Result<std::uint32_t, OsError> max_image_dimension() override { return kTesseractMaxDimension; }

 private:
  // The language names of the data folder, sorted.
  Result<std::vector<std::string>, OsError> installed_names() const {
    std::error_code error;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(data_dir_, error), end; !error && it != end;
         it.increment(error)) {
      const auto& path = it->path();
      if (path.extension() == ".traineddata") names.push_back(path.stem().string());
    }
    if (error) {
      return fail(os_failure(fmt::format("cannot read the tesseract data folder {}: {}",
                                         data_dir_.string(), error.message())));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path data_dir_;
};

}  // namespace

std::filesystem::path default_tessdata_dir() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
  for (const char* candidate :
       {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"}) {
    std::error_code error;
    if (std::filesystem::is_directory(candidate, error)) return candidate;
  }
  return "/usr/share/tesseract-ocr/5/tessdata";
}

std::optional<std::string> tag_for_tesseract_language(std::string_view name) {
  for (const LanguageName& language : kLanguages) {
    if (language.name == name) return std::string(language.tag);
  }
  return std::nullopt;
}

std::optional<std::string> tesseract_language_for_tag(std::string_view tag,
                                                      const std::vector<std::string>& installed) {
  const Parsed wanted = parse_tag(tag);
  std::optional<std::string> by_language;
  for (const LanguageName& language : kLanguages) {
    if (std::find(installed.begin(), installed.end(), language.name) == installed.end()) continue;
    if (text::ascii_equal_ignore_case(language.tag, tag)) return std::string(language.name);
    const Parsed offered = parse_tag(language.tag);
    if (offered.language != wanted.language) continue;
    const bool script_fits =
        wanted.script.empty() || offered.script.empty() || wanted.script == offered.script;
    if (script_fits && !by_language) by_language = std::string(language.name);
  }
  return by_language;
}

std::shared_ptr<TextRecognizer> tesseract_recognizer(std::filesystem::path data_dir) {
  return std::make_shared<TesseractRecognizer>(std::move(data_dir));
}

}  // namespace quarn::media::linux_
