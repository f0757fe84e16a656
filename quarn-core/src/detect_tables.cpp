// The constant tables of language detection: identifier languages and the
// stop-word lists.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>

#include "identifier_tags.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/detect_tables.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/script.hpp"

namespace quarn::core {

// The alphabets of data/identifier/alphabets.txt, compiled in.
extern const std::string_view kAlphabets;

namespace {

constexpr std::array<IdentifierLanguage, kIdentifierLanguageCount> make_languages() {
  std::array<IdentifierLanguage, kIdentifierLanguageCount> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<IdentifierLanguage>(i);
  return all;
}
constexpr std::array<IdentifierLanguage, kIdentifierLanguageCount> kIdentifierLanguages =
    make_languages();

static_assert(static_cast<std::size_t>(IdentifierLanguage::Armenian) + 1 ==
              kIdentifierLanguageCount);

using W = std::string_view;

constexpr std::array<W, 55> kEnglish{
    "the",  "and",  "of",    "to",   "is",   "it",   "that",  "was",  "for",   "on",    "are",
    "with", "as",   "they",  "be",   "at",   "have", "this",  "from", "or",    "had",   "by",
    "but",  "not",  "what",  "were", "we",   "when", "your",  "can",  "there", "which", "their",
    "if",   "will", "about", "them", "then", "she",  "would", "has",  "been",  "who",   "its",
    "did",  "my",   "than",  "our",  "you",  "he",   "her",   "him",  "his",   "an",    "i"};
constexpr std::array<W, 58> kGerman{
    "der",   "die",    "und", "den",  "von",  "zu",    "das",   "mit",  "sich",  "des",
    "auf",   "für",    "ist", "im",   "dem",  "nicht", "ein",   "eine", "als",   "auch",
    "es",    "werden", "aus", "er",   "hat",  "dass",  "sie",   "nach", "wird",  "bei",
    "einer", "um",     "am",  "sind", "noch", "wie",   "einem", "über", "einen", "zum",
    "war",   "haben",  "nur", "oder", "aber", "vor",   "zur",   "bis",  "durch", "wurde",
    "ich",   "wir",    "ihr", "uns",  "kein", "keine", "doch",  "wenn"};
constexpr std::array<W, 42> kFrench{
    "le",   "la",   "les",  "des",   "et",    "un",   "une", "du",    "est",  "que",  "qui",
    "dans", "pour", "pas",  "au",    "sur",   "ne",   "se",  "ce",    "il",   "elle", "sont",
    "avec", "par",  "plus", "ou",    "son",   "sa",   "ses", "mais",  "nous", "vous", "je",
    "leur", "été",  "aux",  "cette", "comme", "être", "ont", "était", "très"};
constexpr std::array<W, 43> kSpanish{
    "el",    "los",     "las",   "del",    "y",      "una",   "es",     "por", "con",
    "para",  "al",      "lo",    "como",   "más",    "pero",  "sus",    "su",  "ya",
    "fue",   "este",    "ha",    "porque", "esta",   "entre", "cuando", "muy", "sin",
    "sobre", "también", "hasta", "hay",    "donde",  "desde", "todo",   "nos", "ellos",
    "esto",  "yo",      "él",    "ella",   "estaba", "son",   "está"};
constexpr std::array<W, 42> kPortuguese{
    "os",  "do",   "da",   "dos", "das",  "e",   "em",   "no",     "na",    "nos", "nas",
    "um",  "uma",  "é",    "por", "para", "com", "não",  "mais",   "mas",   "ao",  "ele",
    "ela", "seu",  "sua",  "foi", "há",   "são", "ou",   "quando", "muito", "já",  "também",
    "só",  "pelo", "pela", "até", "isso", "sem", "você", "eu",     "está"};
constexpr std::array<W, 35> kItalian{
    "il",    "lo",   "gli",   "di",  "del",    "della", "è",      "un",     "una",
    "che",   "per",  "con",   "non", "si",     "da",    "al",     "alla",   "dei",
    "delle", "come", "più",   "ma",  "sono",   "anche", "questo", "questa", "ha",
    "ho",    "nel",  "nella", "era", "essere", "loro",  "molto",  "quando"};
constexpr std::array<W, 38> kDutch{"de",   "het",  "een",  "en",   "van",  "is",   "dat", "op",
                                   "te",   "zijn", "met",  "voor", "niet", "aan",  "er",  "ook",
                                   "als",  "bij",  "door", "maar", "om",   "uit",  "nog", "naar",
                                   "dan",  "ze",   "wij",  "hij",  "zij",  "ik",   "je",  "hebben",
                                   "werd", "geen", "deze", "dit",  "die",  "heeft"};
constexpr std::array<W, 40> kSwedish{
    "och",  "att", "det",  "som", "på",     "är",     "av",    "för",   "med",   "till",
    "den",  "har", "inte", "om",  "ett",    "han",    "men",   "var",   "jag",   "sig",
    "från", "vi",  "så",   "kan", "när",    "hon",    "också", "efter", "eller", "nu",
    "där",  "vid", "mot",  "ska", "skulle", "kommer", "finns", "vara",  "hade",  "mycket"};
constexpr std::array<W, 37> kDanish{
    "og",   "at",   "det",   "en",   "til",   "er",   "som",  "på",  "med",  "han",
    "af",   "for",  "ikke",  "der",  "var",   "mig",  "sig",  "men", "et",   "har",
    "om",   "vi",   "havde", "hun",  "nu",    "fra",  "du",   "dem", "hvor", "eller",
    "hvad", "skal", "også",  "være", "meget", "blev", "kunne"};
constexpr std::array<W, 37> kBokmal{"og",   "jeg",  "det", "at",   "en",   "et",    "til", "er",
                                    "som",  "på",   "med", "han",  "av",   "ikke",  "der", "så",
                                    "var",  "meg",  "seg", "men",  "har",  "om",    "vi",  "hadde",
                                    "hun",  "nå",   "fra", "du",   "hvor", "eller", "hva", "skal",
                                    "også", "være", "ble", "blir", "kunne"};
constexpr std::array<W, 39> kPolish{
    "w",     "na",    "z",     "się", "nie",   "do",    "że",   "to",   "jest",  "jak",
    "po",    "co",    "od",    "za",  "ale",   "przez", "dla",  "jego", "tak",   "czy",
    "już",   "jej",   "może",  "są",  "tylko", "był",   "była", "było", "ich",   "ten",
    "który", "która", "które", "być", "oraz",  "lub",   "gdy",  "jako", "bardzo"};
constexpr std::array<W, 32> kCzech{
    "se",   "na",   "je",   "že",    "to",    "jsem",  "jako", "ale",  "by",    "si",  "pro",
    "tak",  "jak",  "co",   "už",    "jsou",  "bylo",  "byl",  "byla", "jeho",  "jen", "ve",
    "když", "nebo", "také", "který", "která", "které", "jsme", "není", "podle", "při"};
constexpr std::array<W, 26> kTurkish{"ve",     "bir",   "bu",   "da",   "için", "ile", "çok",
                                     "olarak", "daha",  "gibi", "ne",   "ama",  "var", "kadar",
                                     "sonra",  "olan",  "her",  "şey",  "diye", "ben", "sen",
                                     "biz",    "değil", "ki",   "veya", "göre"};
constexpr std::array<W, 31> kVietnamese{
    "và",  "của", "là",  "có",  "được", "cho", "không", "người", "trong", "một", "những",
    "các", "với", "đã",  "này", "khi",  "để",  "từ",    "đến",   "cũng",  "như", "nhưng",
    "thì", "lại", "còn", "về",  "trên", "sẽ",  "nhiều", "rất",   "đó"};
constexpr std::array<W, 31> kIndonesian{
    "dan",   "yang",  "di",     "ini",     "itu",  "dengan",  "untuk",  "dari",
    "tidak", "dalam", "akan",   "pada",    "juga", "ke",      "karena", "ada",
    "saya",  "kami",  "mereka", "adalah",  "oleh", "sudah",   "bisa",   "atau",
    "telah", "lebih", "kita",   "seperti", "jika", "sebagai", "tetapi"};
constexpr std::array<W, 26> kRomanian{"și",   "în",   "cu",  "pe",   "nu",     "că", "este",
                                      "din",  "mai",  "sau", "care", "pentru", "ca", "ce",
                                      "sunt", "al",   "lui", "dar",  "fost",   "am", "au",
                                      "fi",   "după", "cum", "când", "prin"};
constexpr std::array<W, 24> kHungarian{
    "az",   "és",   "hogy", "nem", "is",   "egy",  "van", "meg",  "ez",   "már", "csak",  "még",
    "mint", "volt", "azt",  "ha",  "vagy", "mert", "sem", "lesz", "kell", "ami", "amely", "pedig"};

const std::array<StopwordList, 17> kStopwordLists{{
    {"en", kEnglish},
    {"de", kGerman},
    {"fr", kFrench},
    {"es", kSpanish},
    {"pt", kPortuguese},
    {"it", kItalian},
    {"nl", kDutch},
    {"sv", kSwedish},
    {"da", kDanish},
    {"nb", kBokmal},
    {"pl", kPolish},
    {"cs", kCzech},
    {"tr", kTurkish},
    {"vi", kVietnamese},
    {"id", kIndonesian},
    {"ro", kRomanian},
    {"hu", kHungarian},
}};

// Kanji forms only Japanese writes: the level-1 kanji of JIS X 0208 that
// neither GB 2312 (Simplified Chinese) nor Big5 (Traditional Chinese)
// encodes, such as 図, 駅, 読 and 働. In code point order.
constexpr std::string_view kJapaneseOnlyKanji =
    "両乗亀亜仏仮価侭値倶倹働兎児円冨冴処凧凪剣剤剰労効勅勧勲匁匂単厳収呉呑呪咲唖啓喰"
    "営噛噺嚢団囲図圏圧堺塀塁塩増壊壌壱売壷変奨妬姉姫娯嬢宍実寛対専尭峠峯嶋巌巣巻帯帰"
    "庁広廃廻廼弐弾従徳徴応恵悩悪惣懐戦戯戸戻払抜択拝拠拡挙挿捜掲掻揺摂撃撹斉斎晩暁暦"
    "曽杢枠査柾栂栃栄栢桜桝桟梶梼椀椙椛検楕楳楽榊様樋権樫欝歓歩歯歳歴殻毎気氷汚沢浄涙"
    "涜渇済渉渋渓満溌滝潅瀞瀬焔焼犠狛猟獣瑠産畑畠畳疎痩発皐県砕砿硲碁稲穂穏穐穣窓竃竜"
    "竪笹箆篭籾粂粋粛粧経絵絶継続総緑縁縄縦繊繋繍聡聴脇脳臓舎舗舘艶苅荘菓蔵薗薫薬蛍蝋"
    "蝿衆袴裏覇覚覧観訳説読諌謡譲讃讐賎賛贋転軽辺辻込逓遅遡郷酔醗醤醸釈鈎鉄鉢鉱銭鋭鋲"
    "鋳錬録鑓関閲闘陥険隠隣隷雑雫霊靭韮頚頬頴頼顔顕駄駅駆駈騒験騨髄髪鮎鯵鰐鰯鴎鴫鴬鶏"
    "鹸麹麺麿黒黙齢";

}  // namespace

bool is_japanese_only_kanji(char32_t character) {
  static const std::vector<char32_t> sorted = [] {
    std::vector<char32_t> all;
    text::for_each_scalar(kJapaneseOnlyKanji,
                          [&](char32_t c, std::size_t, std::size_t) { all.push_back(c); });
    return all;
  }();
  return std::binary_search(sorted.begin(), sorted.end(), character);
}

namespace {

// A letter English writes: a to z, and the accents of loan words (café, naïve,
// señor, façade).
bool english_letter(char32_t c) {
  if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) return true;
  static constexpr std::u32string_view kLoanLetters = U"àâäçèéêëîïñôöûüÀÂÄÇÈÉÊËÎÏÑÔÖÛÜ";
  return kLoanLetters.find(c) != std::u32string_view::npos;
}

// A letter Latin writes beyond a to z: the vowels marked long in textbook
// editions, the ligatures and the diaeresis (poëta). CLDR gives Latin no
// alphabet, and without one every Romanian or Estonian word with ț or õ that
// the n-grams find Latin-like stayed open to it.
bool latin_letter(char32_t c) {
  static constexpr std::u32string_view kMarked = U"āēīōūȳæœëïöü";
  return kMarked.find(c) != std::u32string_view::npos;
}

bool russian_letter(char32_t c) {
  return (c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451;  // А-я, Ё, ё
}

// Letters of the Arabic script that Persian, Urdu and their neighbours write
// but Arabic does not.
bool non_arabic_letter(char32_t c) {
  static constexpr std::u32string_view kLetters =
      U"\u067E\u0686\u0698\u06AF\u06A9\u06CC\u06D2\u06D3\u0679\u0688\u0691\u06BA\u06C1"
      U"\u06C3\u06BE\u06C0";  // پ چ ژ گ ک ی ے ۓ ٹ ڈ ڑ ں ہ ۃ ھ ۀ
  return kLetters.find(c) != std::u32string_view::npos;
}

// Letters of the Arabic script that Urdu writes but Persian does not.
bool non_persian_letter(char32_t c) {
  static constexpr std::u32string_view kLetters =
      U"\u0679\u0688\u0691\u06BA\u06BE\u06C1\u06C3\u06D2\u06D3";  // ٹ ڈ ڑ ں ھ ہ ۃ ے ۓ
  return kLetters.find(c) != std::u32string_view::npos;
}

// Devanagari letters of Marathi and Nepali that Hindi does not write.
bool non_hindi_letter(char32_t c) {
  return c == 0x0933 || c == 0x0931;  // ळ ऱ
}

// The letters of a language's writing (data/identifier/alphabets.txt) in
// the Latin and Cyrillic scripts, the only ones checked: the exemplar sets of
// other scripts leave out letters and marks their texts use.
struct Alphabet {
  std::vector<char32_t> letters;  // lower case, sorted, beyond ASCII
  std::uint32_t ascii = 0;        // bit i: the letter 'a' + i
  bool latin = false;
  bool cyrillic = false;

  // Whether a lower-case letter of the Latin or Cyrillic script rules the
  // language out.
  bool rules_out(char32_t c, ScriptClass script) const {
    if (script == ScriptClass::Latin && !latin) return false;
    if (script == ScriptClass::Cyrillic && !cyrillic) return false;
    if (c >= U'a' && c <= U'z') return (ascii & (std::uint32_t{1} << (c - U'a'))) == 0;
    return !std::binary_search(letters.begin(), letters.end(), c);
  }
};

const std::array<Alphabet, kIdentifierLanguageCount>& alphabets() {
  static const auto built = [] {
    std::array<Alphabet, kIdentifierLanguageCount> all;
    std::size_t start = 0;
    while (start < kAlphabets.size()) {
      std::size_t end = kAlphabets.find('\n', start);
      if (end == std::string_view::npos) end = kAlphabets.size();
      const std::string_view line = kAlphabets.substr(start, end - start);
      start = end + 1;
      const std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos) continue;
      const std::optional<IdentifierLanguage> language =
          identifier_language_for_tag(line.substr(0, tab));
      if (!language) continue;
      Alphabet& alphabet = all[static_cast<std::size_t>(*language)];
      text::for_each_scalar(line.substr(tab + 1), [&](char32_t c, std::size_t, std::size_t) {
        const std::optional<ScriptClass> script = script_class_of(c);
        alphabet.latin = alphabet.latin || script == ScriptClass::Latin;
        alphabet.cyrillic = alphabet.cyrillic || script == ScriptClass::Cyrillic;
        if (c >= U'a' && c <= U'z') {
          alphabet.ascii |= std::uint32_t{1} << (c - U'a');
        } else {
          alphabet.letters.push_back(c);
        }
      });
      std::sort(alphabet.letters.begin(), alphabet.letters.end());
    }
    return all;
  }();
  return built;
}

// A distinct letter of a text, lower-cased, with its script.
struct Letter {
  char32_t c;
  ScriptClass script;

  bool operator==(const Letter&) const = default;
};

// The letters of a text in the scripts that are checked, found in one pass:
// the ASCII ones as a mask (bit i: 'a' + i), the others each once.
struct Letters {
  std::uint32_t ascii = 0;
  std::vector<Letter> others;
  // A hard sign before a letter other than е, ё, ю and я: the vowel ъ of
  // Bulgarian ("пън", "сънен"), which Russian never writes.
  bool vowel_hard_sign = false;
};

bool is_hard_sign(char32_t c) {
  return c == 0x044A || c == 0x042A;  // ъ Ъ
}

// The letters a Russian hard sign comes before.
bool follows_hard_sign(char32_t c) {
  static constexpr std::u32string_view kLetters = U"еёюяЕЁЮЯ";
  return kLetters.find(c) != std::u32string_view::npos;
}

// The script a letter is compared in. Akan's ɛ and ɔ and Azerbaijani's ə
// lie in the IPA block, and Uzbek's ʻ (oʻ, gʻ) among the modifier letters,
// outside the Latin ranges of script classes, yet they are letters of those
// alphabets that English and most others never write.
std::optional<ScriptClass> alphabet_script_of(char32_t c) {
  if ((c >= 0x0250 && c <= 0x02AF) || c == 0x02BB) return ScriptClass::Latin;
  return script_class_of(c);
}

// The byte ranges of the words whose letters are left out: where a text
// has a word that begins with no capital, its capitalised words. A name
// brings the letters of its own language ("Zürich and Kraków are lovely
// cities."); a text of capitalised words alone ("Größe", "Datei Öffnen") is
// read whole.
std::vector<LetterRun> names_of(std::string_view text) {
  std::vector<LetterRun> runs = letter_runs(text);
  const bool ordinary =
      std::any_of(runs.begin(), runs.end(), [](const LetterRun& run) { return !run.capitalised; });
  if (!ordinary) return {};
  std::erase_if(runs, [](const LetterRun& run) { return !run.capitalised; });
  return runs;
}

// The letters of the words that speak for the text's language (all but
// those of `names_of`).
Letters checked_letters(std::string_view text) {
  Letters letters;
  const std::vector<LetterRun> names = names_of(text);
  auto name = names.begin();
  bool after_hard_sign = false;
  text::for_each_scalar(text, [&](char32_t c, std::size_t offset, std::size_t) {
    while (name != names.end() && name->end <= offset) ++name;
    if (name != names.end() && name->start <= offset) {
      after_hard_sign = false;
      return;
    }
    const bool is_a_letter = is_letter(c);
    if (after_hard_sign && is_a_letter && !follows_hard_sign(c)) letters.vowel_hard_sign = true;
    after_hard_sign = is_hard_sign(c);
    if (c < 0x80) {
      const char32_t lower = c | 0x20;
      if (lower >= U'a' && lower <= U'z') letters.ascii |= std::uint32_t{1} << (lower - U'a');
      return;
    }
    const std::optional<ScriptClass> script = alphabet_script_of(c);
    if (script != ScriptClass::Latin && script != ScriptClass::Cyrillic &&
        script != ScriptClass::Arabic && script != ScriptClass::Devanagari) {
      return;
    }
    const Letter letter{static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))), *script};
    if (std::find(letters.others.begin(), letters.others.end(), letter) == letters.others.end()) {
      letters.others.push_back(letter);
    }
  });
  return letters;
}

// Whether a letter beyond ASCII rules out a language: by the strict rules of
// the fallback languages, else by the language's alphabet.
bool rules_out(IdentifierLanguage language, const Letter& letter) {
  switch (language) {
    case IdentifierLanguage::English:
      return letter.script == ScriptClass::Latin && !english_letter(letter.c);
    case IdentifierLanguage::Latin:
      return letter.script == ScriptClass::Latin && !latin_letter(letter.c);
    case IdentifierLanguage::Russian:
      return letter.script == ScriptClass::Cyrillic && !russian_letter(letter.c);
    case IdentifierLanguage::Arabic:
      return non_arabic_letter(letter.c);
    case IdentifierLanguage::Persian:
      return non_persian_letter(letter.c);
    case IdentifierLanguage::Hindi:
      return non_hindi_letter(letter.c);
    default:
      break;
  }
  if (letter.script != ScriptClass::Latin && letter.script != ScriptClass::Cyrillic) return false;
  return alphabets()[static_cast<std::size_t>(language)].rules_out(letter.c, letter.script);
}

bool lacks_letters(IdentifierLanguage language, const Alphabet& alphabet, const Letters& letters) {
  // English writes every ASCII letter; the other fallback languages and the
  // alphabets without Latin letters have none to check.
  if (alphabet.latin && (letters.ascii & ~alphabet.ascii) != 0 &&
      language != IdentifierLanguage::English) {
    return true;
  }
  if (language == IdentifierLanguage::Russian && letters.vowel_hard_sign) return true;
  return std::any_of(letters.others.begin(), letters.others.end(),
                     [&](const Letter& letter) { return rules_out(language, letter); });
}

bool has_fallback_rule(IdentifierLanguage language) {
  return language == IdentifierLanguage::English || language == IdentifierLanguage::Latin ||
         language == IdentifierLanguage::Russian || language == IdentifierLanguage::Arabic ||
         language == IdentifierLanguage::Persian || language == IdentifierLanguage::Hindi;
}

}  // namespace

bool writes_letters_of(IdentifierLanguage language, std::string_view text) {
  const Alphabet& alphabet = alphabets()[static_cast<std::size_t>(language)];
  return !lacks_letters(language, alphabet, checked_letters(text));
}

std::bitset<kIdentifierLanguageCount> languages_lacking_letters_of(std::string_view text) {
  std::bitset<kIdentifierLanguageCount> lacking;
  const Letters letters = checked_letters(text);
  bool latin = letters.ascii != 0;
  bool cyrillic = false;
  for (const Letter& letter : letters.others) {
    latin = latin || letter.script == ScriptClass::Latin;
    cyrillic = cyrillic || letter.script == ScriptClass::Cyrillic;
  }
  const auto& all = alphabets();
  for (IdentifierLanguage language : kIdentifierLanguages) {
    const auto index = static_cast<std::size_t>(language);
    const Alphabet& alphabet = all[index];
    // A text in Cyrillic letters alone is in no language written only in
    // Latin ones: the compact detector names Romanian for many Cyrillic
    // words it does not know, from its Moldovan texts of the Soviet era.
    if (cyrillic && !latin && alphabet.latin && !alphabet.cyrillic) {
      lacking.set(index);
      continue;
    }
    // Only a language with letters of the text's scripts to compare can lack one.
    if (!has_fallback_rule(language) && !(alphabet.latin && latin) &&
        !(alphabet.cyrillic && cyrillic)) {
      continue;
    }
    if (lacks_letters(language, alphabet, letters)) lacking.set(index);
  }
  return lacking;
}

std::span<const IdentifierLanguage> identifier_languages() {
  return kIdentifierLanguages;
}

std::string_view identifier_language_tag(IdentifierLanguage language) {
  const auto index = static_cast<std::size_t>(language);
  return index < kIdentifierTags.size() ? kIdentifierTags[index] : std::string_view();
}

std::optional<IdentifierLanguage> identifier_language_for_tag(std::string_view tag) {
  // The identifier's own tags are lower case before their script subtag, so
  // only the given tag needs lower-casing, once rather than once a language:
  // detection asks this on every step.
  const std::string primary = primary_subtag(tag);
  for (IdentifierLanguage language : kIdentifierLanguages) {
    const std::string_view own = identifier_language_tag(language);
    if (own.substr(0, own.find('-')) == primary) return language;
  }
  return std::nullopt;
}

std::span<const StopwordList> stopword_lists() {
  return kStopwordLists;
}

}  // namespace quarn::core
